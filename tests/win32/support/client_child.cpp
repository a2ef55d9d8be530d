#include "support/client_child.h"

std::wstring ClientChildPath() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  std::wstring file(path, length);
  return file.substr(0, file.find_last_of(L"\\/") + 1) + L"client-test-server.exe";
}

std::wstring ClientChildTitle(const wchar_t* mode, const wchar_t* pipeName) {
  return std::wstring(L"veskel-client-test:") + mode + L":" + pipeName;
}

VcResult LaunchClientChild(const wchar_t* mode, const wchar_t* pipeName, VcProcess* process) {
  DWORD lastError = 0;
  return VcLaunch(ClientChildPath().c_str(), ClientChildTitle(mode, pipeName).c_str(), process, &lastError);
}

DWORD ExitCodeWithin(HANDLE process, DWORD waitMs) {
  DWORD code = STILL_ACTIVE;
  if (WaitForSingleObject(process, waitMs) == WAIT_OBJECT_0) GetExitCodeProcess(process, &code);
  return code;
}
