// Runs the program as our debuggee on a thread of its own and counts its handles.
#include "hc_target.h"

#include <stdio.h>
#include <string.h>

#include <vector>

namespace {

const DWORD kMsVcThreadName = 0x406D1388;  // a thread being named: not a fault

std::string ReadDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO* info) {
  // Under Wine the text arrives as ANSI whatever the program wrote; our lines are ASCII.
  const size_t unit = info->fUnicode ? 2 : 1;
  size_t length = info->nDebugStringLength;
  if (length > 8192) length = 8192;
  std::vector<char> buffer(length * unit + 2, 0);
  SIZE_T got = 0;
  if (length == 0 || !ReadProcessMemory(process, info->lpDebugStringData, buffer.data(), length * unit, &got)) {
    return "<unreadable>";
  }
  std::string text;
  if (info->fUnicode) {
    const wchar_t* units = reinterpret_cast<const wchar_t*>(buffer.data());
    for (size_t i = 0; i < got / 2 && units[i] != 0; ++i) text.push_back(units[i] < 0x80 ? static_cast<char>(units[i]) : '?');
  } else {
    text.assign(buffer.data(), strnlen(buffer.data(), got));
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

void AddLine(HcTarget* target, const std::string& text) {
  EnterCriticalSection(&target->lock);
  target->lines.push_back(text);
  LeaveCriticalSection(&target->lock);
  SetEvent(target->lineArrived);
}

void NoteException(HcTarget* target, const EXCEPTION_DEBUG_INFO* info) {
  char text[128];
  wsprintfA(text, "code=0x%08lx address=0x%p %s", static_cast<unsigned long>(info->ExceptionRecord.ExceptionCode),
            info->ExceptionRecord.ExceptionAddress, info->dwFirstChance ? "first-chance" : "last-chance");
  EnterCriticalSection(&target->lock);
  target->exceptions.push_back(text);
  LeaveCriticalSection(&target->lock);
}

DWORD WINAPI DebugThreadMain(void* parameter) {
  HcTarget* target = static_cast<HcTarget*>(parameter);
  STARTUPINFOW startup = {};
  PROCESS_INFORMATION info = {};
  startup.cb = sizeof startup;
  startup.lpTitle = target->withTitle ? &target->title[0] : nullptr;
  std::wstring commandLine = target->commandLine;
  // The debuggee must be created by the thread that waits for its debug events.
  if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE /* bInheritHandles */,
                      DEBUG_ONLY_THIS_PROCESS, nullptr /* environment: ours */, nullptr, &startup, &info)) {
    target->startError = GetLastError() != 0 ? GetLastError() : ERROR_GEN_FAILURE;
    SetEvent(target->started);
    return 0;
  }
  CloseHandle(info.hThread);
  target->process = info.hProcess;
  target->processId = info.dwProcessId;
  SetEvent(target->started);

  int sawLoaderBreak = 0;
  for (;;) {
    DEBUG_EVENT event;
    if (!WaitForDebugEvent(&event, INFINITE)) break;
    DWORD status = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        if (event.u.CreateProcessInfo.hFile != nullptr) CloseHandle(event.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile != nullptr) CloseHandle(event.u.LoadDll.hFile);
        break;
      case OUTPUT_DEBUG_STRING_EVENT:
        AddLine(target, ReadDebugString(target->process, &event.u.DebugString));
        break;
      case EXCEPTION_DEBUG_EVENT: {
        const DWORD code = event.u.Exception.ExceptionRecord.ExceptionCode;
        if (!sawLoaderBreak && code == EXCEPTION_BREAKPOINT) {
          sawLoaderBreak = 1;  // the loader's break-in for its debugger
        } else {
          if (code != kMsVcThreadName) NoteException(target, &event.u.Exception);
          status = DBG_EXCEPTION_NOT_HANDLED;
        }
        break;
      }
      default:
        break;
    }
    const int exited = event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT && event.dwProcessId == target->processId;
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    if (exited) break;
  }
  InterlockedExchange(&target->ended, 1);
  SetEvent(target->lineArrived);
  return 0;
}

int ScanFrom(HcTarget* target, const char* needle, size_t* cursor) {
  int found = 0;
  EnterCriticalSection(&target->lock);
  for (size_t i = *cursor; i < target->lines.size(); ++i) {
    if (target->lines[i].find(needle) != std::string::npos) {
      *cursor = i + 1;
      found = 1;
      break;
    }
  }
  LeaveCriticalSection(&target->lock);
  return found;
}

}  // namespace

int HcTargetStart(HcTarget* target, const std::wstring& path, int withTitle, const std::wstring& title) {
  InitializeCriticalSection(&target->lock);
  target->commandLine = L"\"" + path + L"\"";
  target->title = title;
  target->withTitle = withTitle;
  target->process = nullptr;
  target->debugThread = nullptr;
  target->startError = 0;
  target->ended = 0;
  target->started = CreateEventW(nullptr, TRUE /* bManualReset */, FALSE, nullptr);
  target->lineArrived = CreateEventW(nullptr, FALSE /* bManualReset */, FALSE, nullptr);
  if (target->started == nullptr || target->lineArrived == nullptr) return 0;
  target->debugThread = CreateThread(nullptr, 0, DebugThreadMain, target, 0, nullptr);
  if (target->debugThread == nullptr) return 0;
  WaitForSingleObject(target->started, INFINITE);
  return target->startError == 0;
}

int HcTargetWaitLine(HcTarget* target, const char* needle, size_t* cursor, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    const int over = InterlockedCompareExchange(&target->ended, 0, 0) != 0;  // read before the scan
    if (ScanFrom(target, needle, cursor)) return 1;
    const DWORD spent = GetTickCount() - start;
    if (over || spent >= timeoutMs) return 0;
    WaitForSingleObject(target->lineArrived, timeoutMs - spent);
  }
}

int HcTargetCountLines(HcTarget* target, const char* needle) {
  int count = 0;
  EnterCriticalSection(&target->lock);
  for (const std::string& line : target->lines) count += line.find(needle) != std::string::npos;
  LeaveCriticalSection(&target->lock);
  return count;
}

size_t HcTargetLineTotal(HcTarget* target) {
  EnterCriticalSection(&target->lock);
  const size_t total = target->lines.size();
  LeaveCriticalSection(&target->lock);
  return total;
}

void HcTargetPrintLines(HcTarget* target, size_t count) {
  EnterCriticalSection(&target->lock);
  const size_t total = target->lines.size();
  for (size_t i = count == 0 || count > total ? 0 : total - count; i < total; ++i) {
    printf("  program: %s\n", target->lines[i].c_str());
  }
  fflush(stdout);
  LeaveCriticalSection(&target->lock);
}

std::vector<std::string> HcTargetExceptions(HcTarget* target) {
  EnterCriticalSection(&target->lock);
  std::vector<std::string> copy = target->exceptions;
  LeaveCriticalSection(&target->lock);
  return copy;
}

int HcTargetWaitExit(HcTarget* target, DWORD timeoutMs, DWORD* exitCode) {
  if (target->process == nullptr || WaitForSingleObject(target->process, timeoutMs) != WAIT_OBJECT_0) return 0;
  WaitForSingleObject(target->debugThread, 5000);
  if (!GetExitCodeProcess(target->process, exitCode)) *exitCode = 0xFFFFFFFFu;
  return 1;
}

int HcTargetWaitExitWatchingWindow(HcTarget* target, DWORD timeoutMs, DWORD* exitCode, int* windowSeen) {
  const DWORD start = GetTickCount();
  *windowSeen = 0;
  while (GetTickCount() - start < timeoutMs) {
    if (FindWindowW(L"VESKEL", L"Veskel") != nullptr) *windowSeen = 1;
    if (WaitForSingleObject(target->process, 1) == WAIT_OBJECT_0) return HcTargetWaitExit(target, 0, exitCode);
  }
  return 0;
}

void HcTargetKill(HcTarget* target) {
  if (target->process == nullptr) return;
  TerminateProcess(target->process, 0xDEAD);
  WaitForSingleObject(target->process, 5000);
  WaitForSingleObject(target->debugThread, 5000);
}

void HcTargetRelease(HcTarget* target) {
  if (target->process != nullptr) CloseHandle(target->process);
  if (target->debugThread != nullptr) CloseHandle(target->debugThread);
  if (target->started != nullptr) CloseHandle(target->started);
  if (target->lineArrived != nullptr) CloseHandle(target->lineArrived);
  target->process = target->debugThread = target->started = target->lineArrived = nullptr;
  DeleteCriticalSection(&target->lock);
}

HWND HcFindTrayWindow(DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    HWND window = FindWindowW(L"VESKEL", L"Veskel");
    if (window != nullptr || GetTickCount() - start >= timeoutMs) return window;
    Sleep(10);
  }
}

namespace {

// The system's handle table with process ids of pointer size (SystemExtendedHandleInformation).
struct HandleEntryEx {
  void* object;
  ULONG_PTR processId;
  ULONG_PTR handleValue;
  ULONG grantedAccess;
  USHORT creatorBackTraceIndex;
  USHORT objectTypeIndex;
  ULONG handleAttributes;
  ULONG reserved;
};
// The table: a count and a reserved word, then the entries.
const size_t kHandleTableHeader = 2 * sizeof(ULONG_PTR);

typedef LONG(WINAPI* QuerySystemInformationFn)(ULONG, void*, ULONG, ULONG*);
const ULONG kSystemExtendedHandleInformation = 64;
const LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);

}  // namespace

long HcProcessHandleCount(DWORD processId) {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  QuerySystemInformationFn query = ntdll == nullptr ? nullptr
      : reinterpret_cast<QuerySystemInformationFn>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtQuerySystemInformation")));
  if (query == nullptr) return -1;
  std::vector<unsigned char> buffer(1 << 16);
  for (int attempt = 0; attempt < 8; ++attempt) {
    ULONG needed = 0;
    const LONG status = query(kSystemExtendedHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status == kInfoLengthMismatch) {
      buffer.resize(buffer.size() * 2 > needed + 4096 ? buffer.size() * 2 : needed + 4096);
      continue;
    }
    if (status != 0) return -1;
    ULONG_PTR entries = 0;
    memcpy(&entries, buffer.data(), sizeof entries);
    long count = 0;
    for (ULONG_PTR i = 0; i < entries; ++i) {
      HandleEntryEx entry;
      const size_t at = kHandleTableHeader + i * sizeof entry;
      if (at + sizeof entry > buffer.size()) break;
      memcpy(&entry, buffer.data() + at, sizeof entry);
      count += entry.processId == processId;
    }
    return count;
  }
  return -1;
}
