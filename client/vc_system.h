// The system calls of the library's Win32 part, called through one table. The shipped library's
// table is constant (read-only data: nothing in a service's memory to point elsewhere). The
// test build of the library (veskel_client_seam, compiled with VC_SYSTEM_SEAM) makes it
// writable, so that a test can see what reaches a call (the open's quality-of-service flags,
// the launch's arguments) or make one fail the way a system without a user, or Windows XP,
// would. Tests include vc_test_seam.h, not this header.
#pragma once

#include <windows.h>
#include <wtsapi32.h>

namespace vc_internal {

struct SystemCalls {
  HANDLE(WINAPI* createFile)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
  DWORD(WINAPI* waitForMultipleObjects)(DWORD, const HANDLE*, BOOL, DWORD);
  // GetNamedPipeServerProcessId and anything else newer than XP is looked up in kernel32.
  FARPROC(WINAPI* getProcAddress)(HMODULE, LPCSTR);
  DWORD(WINAPI* activeConsoleSessionId)(void);
  BOOL(WINAPI* enumerateSessions)(HANDLE, DWORD, DWORD, PWTS_SESSION_INFOW*, DWORD*);
  void(WINAPI* freeSessions)(PVOID);
  BOOL(WINAPI* queryUserToken)(ULONG, PHANDLE);
  BOOL(WINAPI* createEnvironmentBlock)(LPVOID*, HANDLE, BOOL);
  BOOL(WINAPI* destroyEnvironmentBlock)(LPVOID);
  BOOL(WINAPI* createProcessAsUser)(HANDLE, LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                                    DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);
  BOOL(WINAPI* createProcess)(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID,
                              LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);
  // The system directory that the 32-bit program sees: GetSystemDirectoryW from a 32-bit
  // caller (under WoW64 its file look-ups land in SysWOW64 by themselves), GetSystemWow64DirectoryW
  // from a 64-bit one.
  UINT(WINAPI* programSystemDirectory)(LPWSTR, UINT);
};

// The table in use: the system's own functions.
#ifdef VC_SYSTEM_SEAM
extern SystemCalls systemCalls;
// The system's own, for a test to put back.
extern const SystemCalls kSystemCalls;
#else
extern const SystemCalls systemCalls;
#endif

}  // namespace vc_internal
