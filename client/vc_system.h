// The system calls of the library's Win32 part, called through one table so that a test can
// see what reaches them (the open's quality-of-service flags, the launch's arguments) or make
// one fail the way a system without a user, or Windows XP, would. The library never changes
// the table; it holds the system's own functions unless a test put others there.
#pragma once

#include <windows.h>

namespace vc_internal {

struct SystemCalls {
  HANDLE(WINAPI* createFile)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
  DWORD(WINAPI* waitForMultipleObjects)(DWORD, const HANDLE*, BOOL, DWORD);
  // GetNamedPipeServerProcessId and anything else newer than XP is looked up in kernel32.
  FARPROC(WINAPI* getProcAddress)(HMODULE, LPCSTR);
  DWORD(WINAPI* activeConsoleSessionId)(void);
  BOOL(WINAPI* queryUserToken)(ULONG, PHANDLE);
  BOOL(WINAPI* createEnvironmentBlock)(LPVOID*, HANDLE, BOOL);
  BOOL(WINAPI* destroyEnvironmentBlock)(LPVOID);
  BOOL(WINAPI* createProcessAsUser)(HANDLE, LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                                    DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);
  BOOL(WINAPI* createProcess)(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID,
                              LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);
};

// The table in use, and the system's own (for a test to put back).
extern SystemCalls systemCalls;
extern const SystemCalls kSystemCalls;

}  // namespace vc_internal
