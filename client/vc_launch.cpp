// Starting the program: into a user's session from a LocalSystem service, or as the caller.
#include "veskel_client_win32.h"

#include "vc_system.h"

namespace {

using vc_internal::systemCalls;

void TakeProcess(PROCESS_INFORMATION* started, VcProcess* process) {
  CloseHandle(started->hThread);
  process->handle = started->hProcess;
  process->id = started->dwProcessId;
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
  VcResult result = VC_OK;
  HANDLE token = nullptr;
  void* environment = nullptr;
  STARTUPINFOW startup;
  PROCESS_INFORMATION started;
  ZeroMemory(&started, sizeof started);
  VcFillStartupInfo(&startup, title);
  // No console session attached (0xFFFFFFFF) means nobody sits at the machine.
  const DWORD session = sessionId == VC_SESSION_ACTIVE_CONSOLE ? systemCalls.activeConsoleSessionId() : sessionId;
  if (session == VC_SESSION_ACTIVE_CONSOLE) {
    *lastError = ERROR_NO_TOKEN;
    result = VC_ERROR_NO_USER;
  } else if (!systemCalls.queryUserToken(session, &token)) {
    // ERROR_NO_TOKEN: no user is logged on to that session; a session that does not exist
    // (ERROR_FILE_NOT_FOUND) has none either.
    *lastError = GetLastError();
    token = nullptr;
    result = *lastError == ERROR_NO_TOKEN || *lastError == ERROR_FILE_NOT_FOUND ? VC_ERROR_NO_USER : VC_ERROR_SYSTEM;
  } else if (!systemCalls.createEnvironmentBlock(&environment, token, FALSE /* bInherit: not the service's */)) {
    *lastError = GetLastError();
    environment = nullptr;
    result = VC_ERROR_SYSTEM;
  } else if (!systemCalls.createProcessAsUser(token, programPath, nullptr /* no command line */, nullptr, nullptr,
                                              FALSE /* bInheritHandles */, CREATE_UNICODE_ENVIRONMENT, environment,
                                              nullptr, &startup, &started)) {
    *lastError = GetLastError();
    result = VC_ERROR_SYSTEM;
  } else {
    TakeProcess(&started, process);
  }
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
  if (!systemCalls.createProcess(programPath, nullptr, nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, nullptr,
                                 nullptr, &startup, &started)) {
    *lastError = GetLastError();
    result = VC_ERROR_SYSTEM;
  } else {
    TakeProcess(&started, process);
  }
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
