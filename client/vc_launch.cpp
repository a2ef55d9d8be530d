// Starting the program: into a user's session from a LocalSystem service, or as the caller.
// Either way its current directory is its own folder, not the service's (System32), and it
// gets no command line and no handle of ours.
#include "veskel_client_win32.h"

#include "vc_session.h"
#include "vc_system.h"

namespace {

using vc_internal::systemCalls;

void TakeProcess(PROCESS_INFORMATION* started, VcProcess* process) {
  CloseHandle(started->hThread);
  process->handle = started->hProcess;
  process->id = started->dwProcessId;
}

// The folder of `path` (up to its last separator, the root's kept), allocated; null for a
// path without a folder (the launch then keeps the caller's) or when memory is short.
wchar_t* FolderOf(const wchar_t* path) {
  size_t end = 0;
  for (size_t i = 0; path[i] != L'\0'; ++i) {
    if (path[i] == L'\\' || path[i] == L'/') end = i;
  }
  if (end == 0) return nullptr;
  if (end == 2 && path[1] == L':') end = 3;  // "C:\\x.exe": the folder is "C:\\"
  wchar_t* folder = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, (end + 1) * sizeof(wchar_t)));
  if (folder == nullptr) return nullptr;
  CopyMemory(folder, path, end * sizeof(wchar_t));
  folder[end] = L'\0';
  return folder;
}

void FreeFolder(wchar_t* folder) {
  if (folder != nullptr) HeapFree(GetProcessHeap(), 0, folder);
}

// The token query's errors that mean "no user": ERROR_NO_TOKEN, nobody is signed in to the
// session; ERROR_FILE_NOT_FOUND, the session does not exist (any more).
int NoUserError(DWORD error) { return error == ERROR_NO_TOKEN || error == ERROR_FILE_NOT_FOUND; }

// 1 when the session has no user now (nobody signed in, or the session is gone).
int SessionWithoutUser(DWORD session, DWORD* error) {
  HANDLE token = nullptr;
  if (systemCalls.queryUserToken(session, &token)) {
    CloseHandle(token);
    return 0;
  }
  *error = GetLastError();
  return NoUserError(*error);
}

}  // namespace

extern "C" VcResult VC_CALL VcLaunchInSession(const wchar_t* programPath, const wchar_t* title, DWORD sessionId,
                                              VcProcess* process, DWORD* lastError) {
  if (programPath == nullptr || title == nullptr || process == nullptr || lastError == nullptr) {
    return VC_ERROR_ARGUMENT;
  }
  process->handle = nullptr;
  process->id = 0;
  *lastError = 0;
  HANDLE token = nullptr;
  void* environment = nullptr;
  STARTUPINFOW startup;
  PROCESS_INFORMATION started;
  ZeroMemory(&started, sizeof started);
  VcFillStartupInfo(&startup, title);
  DWORD session = 0;
  wchar_t* folder = FolderOf(programPath);
  VcResult result = vc_internal::ChooseSession(sessionId, &session, lastError);
  // The token is the one the session's user works with: for an administrator under UAC the
  // filtered one, never the linked (elevated) token, whose high integrity would keep the
  // shell's messages from reaching the program's icon.
  if (result != VC_OK) {
    // no session to start in
  } else if (!systemCalls.queryUserToken(session, &token)) {
    *lastError = GetLastError();
    token = nullptr;
    result = NoUserError(*lastError) ? VC_ERROR_NO_USER : VC_ERROR_SYSTEM;
  } else if (!systemCalls.createEnvironmentBlock(&environment, token, FALSE /* bInherit: not the service's */)) {
    *lastError = GetLastError();
    environment = nullptr;
    result = VC_ERROR_SYSTEM;
  } else if (!systemCalls.createProcessAsUser(token, programPath, nullptr /* no command line */, nullptr, nullptr,
                                              FALSE /* bInheritHandles */, CREATE_UNICODE_ENVIRONMENT, environment,
                                              folder, &startup, &started)) {
    *lastError = GetLastError();
    // The user may have signed out (or the session ended) since the token was taken.
    result = SessionWithoutUser(session, lastError) ? VC_ERROR_NO_USER : VC_ERROR_SYSTEM;
  } else {
    TakeProcess(&started, process);
  }
  FreeFolder(folder);
  if (environment != nullptr) systemCalls.destroyEnvironmentBlock(environment);
  if (token != nullptr) CloseHandle(token);
  return result;
}

extern "C" VcResult VC_CALL VcLaunch(const wchar_t* programPath, const wchar_t* title, VcProcess* process,
                                     DWORD* lastError) {
  if (programPath == nullptr || title == nullptr || process == nullptr || lastError == nullptr) {
    return VC_ERROR_ARGUMENT;
  }
  process->handle = nullptr;
  process->id = 0;
  *lastError = 0;
  VcResult result = VC_OK;
  STARTUPINFOW startup;
  PROCESS_INFORMATION started;
  ZeroMemory(&started, sizeof started);
  VcFillStartupInfo(&startup, title);
  // The caller's own desktop and environment: it already runs in the user's session.
  startup.lpDesktop = nullptr;
  wchar_t* folder = FolderOf(programPath);
  if (!systemCalls.createProcess(programPath, nullptr, nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, nullptr,
                                 folder, &startup, &started)) {
    *lastError = GetLastError();
    result = VC_ERROR_SYSTEM;
  } else {
    TakeProcess(&started, process);
  }
  FreeFolder(folder);
  return result;
}

extern "C" VcResult VC_CALL VcProcessEnd(VcProcess* process, DWORD waitMs, DWORD* lastError) {
  if (process == nullptr || lastError == nullptr) return VC_ERROR_ARGUMENT;
  *lastError = 0;
  VcResult result = VC_OK;
  if (process->handle != nullptr && WaitForSingleObject(process->handle, 0) != WAIT_OBJECT_0) {
    // Refused for a process that has just ended (access denied): what counts is that it ended.
    if (!TerminateProcess(process->handle, 1) && WaitForSingleObject(process->handle, 0) != WAIT_OBJECT_0) {
      *lastError = GetLastError();
      result = VC_ERROR_SYSTEM;
    } else {
      const DWORD woke = WaitForSingleObject(process->handle, waitMs);
      if (woke == WAIT_TIMEOUT) {
        *lastError = WAIT_TIMEOUT;
        result = VC_ERROR_TIMEOUT;
      } else if (woke != WAIT_OBJECT_0) {
        *lastError = GetLastError();
        result = VC_ERROR_SYSTEM;
      }
    }
  }
  VcProcessClose(process);
  return result;
}

extern "C" void VC_CALL VcProcessClose(VcProcess* process) {
  if (process == nullptr) return;
  if (process->handle != nullptr) CloseHandle(process->handle);
  process->handle = nullptr;
  process->id = 0;
}
