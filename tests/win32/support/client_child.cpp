/*
 * Launches the test server program that lies beside the test and supplies helpers for timing,
 * failing waits and counting its processes. Mode and pipe name travel together in one title string
 * handed to VcLaunch. Launching and counting share one file name, so a copy made under another
 * name is not counted.
 */
#include "support/client_child.h"

// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include "support/program_file.h"

namespace {
const wchar_t kClientChildFile[] = L"client-test-server.exe";
}  // namespace

std::wstring ClientChildPath() { return FileBesideTest(kClientChildFile); }

// Replaces an existing file of that name; an empty string means failure.
std::wstring ClientChildCopy(const wchar_t* fileName) {
  wchar_t folder[MAX_PATH];
  if (GetTempPathW(MAX_PATH, folder) == 0) return L"";
  const std::wstring path = std::wstring(folder) + fileName;
  return CopyFileW(ClientChildPath().c_str(), path.c_str(), FALSE) ? path : L"";
}

namespace {
// Lives on the heap because SetEventLater returns before the thread is done; the thread deletes
// it.
struct LaterSet {
  HANDLE event;
  DWORD delayMs;
};

DWORD WINAPI SetLater(void* parameter) {
  LaterSet* later = static_cast<LaterSet*>(parameter);
  Sleep(later->delayMs);
  SetEvent(later->event);
  delete later;
  return 0;
}
}  // namespace

// The caller closes the returned thread handle and keeps the event open until the thread has
// ended.
HANDLE SetEventLater(HANDLE event, DWORD delayMs) {
  LaterSet* later = new LaterSet{event, delayMs};
  HANDLE thread = CreateThread(nullptr, 0, SetLater, later, 0, nullptr);
  if (thread == nullptr) delete later;
  return thread;
}

// Has the signature of WaitForMultipleObjects, so it can take its place.
DWORD WINAPI WaitFails(DWORD, const HANDLE*, BOOL, DWORD) {
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

std::wstring ClientChildTitle(const wchar_t* mode, const wchar_t* pipeName) {
  return std::wstring(L"veskel-client-test:") + mode + L":" + pipeName;
}

VcResult LaunchClientChild(const wchar_t* mode, const wchar_t* pipeName, VcProcess* process) {
  DWORD lastError = 0;
  return VcLaunch(ClientChildPath().c_str(), ClientChildTitle(mode, pipeName).c_str(), process, &lastError);
}

// Gives STILL_ACTIVE when the process has not ended in time.
DWORD ExitCodeWithin(HANDLE process, DWORD waitMs) {
  DWORD code = STILL_ACTIVE;
  if (WaitForSingleObject(process, waitMs) == WAIT_OBJECT_0) GetExitCodeProcess(process, &code);
  return code;
}

int ClientChildrenRunning() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  PROCESSENTRY32W entry;
  // Process32FirstW fails unless the size is set.
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (lstrcmpiW(entry.szExeFile, kClientChildFile) == 0) ++count;
  }
  CloseHandle(snapshot);
  return count;
}
