// Runs the program as our debuggee and keeps its lines and exceptions for the checks.
#include "hc_target.h"

#include <stddef.h>
#include <stdio.h>

#include <vector>

#include "tool_window.h"

namespace {

// Stores one debug line for the checks and wakes whoever waits for it. HcTargetStart registers
// this callback with NoteException and NoteEnd, and the lock guards both lists against the wait,
// count and copy functions that read them. The line goes in before the event is set, so a woken
// HcTargetWaitLine or HcTargetWaitBeyond finds it on its next pass.
void AddLine(void* context, const std::wstring& line, LARGE_INTEGER /* at */) {
  HcTarget* target = static_cast<HcTarget*>(context);
  EnterCriticalSection(&target->lock);
  target->lines.push_back(ToolAsciiLine(line));  // our lines are ASCII
  LeaveCriticalSection(&target->lock);
  SetEvent(target->lineArrived);
}

// Keeps every exception except the thread-naming one as a text such as "code=0xc0000005
// address=0x... first-chance". It does not set lineArrived, so an exception alone wakes no waiter.
void NoteException(void* context, const EXCEPTION_DEBUG_INFO* info) {
  HcTarget* target = static_cast<HcTarget*>(context);
  if (ToolIsThreadNaming(info)) return;
  char text[128];
  wsprintfA(text, "code=0x%08lx address=0x%p %s", static_cast<unsigned long>(info->ExceptionRecord.ExceptionCode),
            info->ExceptionRecord.ExceptionAddress, info->dwFirstChance ? "first-chance" : "last-chance");
  EnterCriticalSection(&target->lock);
  target->exceptions.push_back(text);
  LeaveCriticalSection(&target->lock);
}

void NoteEnd(void* context) {
  HcTarget* target = static_cast<HcTarget*>(context);
  // The flag is set before the event, so a waiter that this event wakes already reads the end.
  InterlockedExchange(&target->ended, 1);
  SetEvent(target->lineArrived);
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

int HcTargetStart(HcTarget* target, const std::wstring& path, int withTitle, const std::wstring& title, int plain) {
  ToolDebuggee* debuggee = &target->debuggee;
  InitializeCriticalSection(&target->lock);
  ToolDebuggeeInit(debuggee);
  debuggee->debug = !plain;
  target->title = title;
  target->ended = 0;
  debuggee->commandLine = L"\"" + path + L"\"";
  debuggee->title = withTitle ? target->title.c_str() : nullptr;
  debuggee->onLine = AddLine;
  debuggee->onException = NoteException;
  debuggee->onEnd = NoteEnd;
  debuggee->context = target;
  target->lineArrived = CreateEventW(nullptr, FALSE /* bManualReset */, FALSE, nullptr);
  if (target->lineArrived == nullptr) return 0;
  return ToolDebuggeeStart(debuggee);
}

int HcTargetWaitLine(HcTarget* target, const char* needle, size_t* cursor, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    // Reading the flag after the scan could lose a line that came between the two, just before the
    // end. Read first, a set flag means the scan that follows is the last one needed.
    const int over = InterlockedCompareExchange(&target->ended, 0, 0) != 0;  // read before the scan
    if (ScanFrom(target, needle, cursor)) return 1;
    const DWORD spent = GetTickCount() - start;
    if (over || spent >= timeoutMs) return 0;
    // The event is auto-reset and may stand for several lines or for one already scanned, so a
    // wake-up only leads to another scan with the time that is left.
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

std::vector<std::string> HcTargetLinesFrom(HcTarget* target, size_t from) {
  EnterCriticalSection(&target->lock);
  std::vector<std::string> copy;
  if (from < target->lines.size()) {
    copy.assign(target->lines.begin() + static_cast<ptrdiff_t>(from), target->lines.end());
  }
  LeaveCriticalSection(&target->lock);
  return copy;
}

// Works like HcTargetWaitLine but compares the total only: with `seen` at 10, it returns 1 once an
// eleventh line is stored.
int HcTargetWaitBeyond(HcTarget* target, size_t seen, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    const int over = InterlockedCompareExchange(&target->ended, 0, 0) != 0;  // read before the count
    if (HcTargetLineTotal(target) > seen) return 1;
    const DWORD spent = GetTickCount() - start;
    if (over || spent >= timeoutMs) return 0;
    WaitForSingleObject(target->lineArrived, timeoutMs - spent);
  }
}

void HcTargetPrintLines(HcTarget* target, size_t count) {
  EnterCriticalSection(&target->lock);
  const size_t total = target->lines.size();
  // Of 10 lines, a count of 3 starts at index 7; a count of 0 or above 10 starts at 0, which also
  // keeps the unsigned subtraction from wrapping.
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
  return ToolDebuggeeWaitExit(&target->debuggee, timeoutMs, exitCode);
}

int HcTargetWaitExitWatchingWindow(HcTarget* target, DWORD timeoutMs, DWORD* exitCode, int* windowSeen) {
  const DWORD start = GetTickCount();
  *windowSeen = 0;
  while (GetTickCount() - start < timeoutMs) {
    if (FindWindowW(TOOL_TRAY_CLASS, TOOL_TRAY_TITLE) != nullptr) *windowSeen = 1;
    // The wait of 1 ms also paces the polling, so a window that exists only briefly between two
    // looks can be missed.
    if (WaitForSingleObject(target->debuggee.process, 1) == WAIT_OBJECT_0) return HcTargetWaitExit(target, 0, exitCode);
  }
  return 0;
}

void HcTargetKill(HcTarget* target) {
  ToolDebuggeeKill(&target->debuggee, 0xDEAD);
}

void HcTargetRelease(HcTarget* target) {
  // The callbacks use the event and the lock, so the debuggee is released before either of them
  // goes.
  ToolDebuggeeRelease(&target->debuggee);
  if (target->lineArrived != nullptr) CloseHandle(target->lineArrived);
  target->lineArrived = nullptr;
  DeleteCriticalSection(&target->lock);
}

HWND HcFindTrayWindow(DWORD timeoutMs) { return ToolWaitForWindow(TOOL_TRAY_CLASS, TOOL_TRAY_TITLE, timeoutMs); }
