// Service manager and process helpers of the driver.
#include "driver_service.h"

#include <vector>

namespace {

// Upper bound on how late DrvWaitState notices a state, apart from scheduling delay.
const DWORD kPollMs = 10;

}  // namespace

int DrvRunCommand(const std::wstring& commandLine, DWORD timeoutMs, DWORD* exitCode) {
  // CreateProcessW may write into its command line, so it gets a writable, terminated copy instead
  // of the string's own buffer.
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  int ended = 0;
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return 0;
  if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0 &&
      GetExitCodeProcess(process.hProcess, exitCode))
    ended = 1;
  // Reached on a timeout or an unreadable exit code. Only the started process is ended, not
  // children it may have.
  if (!ended) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return ended;
}

SC_HANDLE DrvOpenService(const wchar_t* name, DWORD access) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return nullptr;
  SC_HANDLE service = OpenServiceW(manager, name, access);
  // Saved because CloseServiceHandle may overwrite it; the driver's Remove tells a missing service
  // from other failures by this code.
  const DWORD error = GetLastError();
  CloseServiceHandle(manager);
  SetLastError(error);
  return service;
}

int DrvWaitState(SC_HANDLE service, DWORD state, DWORD timeoutMs, SERVICE_STATUS_PROCESS* status, DWORD* elapsedMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    DWORD needed = 0;
    // A failed query does not end the wait but is retried until the timeout. The state is tested
    // before the time, so even a timeout of 0 gets one reading.
    const int read = QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(status),
                                          sizeof *status, &needed) != 0;
    *elapsedMs = GetTickCount() - start;
    if (read && status->dwCurrentState == state) return 1;
    if (*elapsedMs >= timeoutMs) return 0;
    Sleep(kPollMs);
  }
}

int DrvProcessGone(DWORD processId) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
  // Other errors, such as access denied, mean that the process may exist, and give 0.
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  // An ended process can still be opened while someone holds a handle to it, so opening it proves
  // nothing; the zero wait does.
  const int gone = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return gone;
}
