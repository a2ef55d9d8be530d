// Starts the program under test, debugs it on a thread of its own and captures its lines.
#include "sim_program.h"

#include <psapi.h>

#include <vector>

#include "sim_bytes.h"
#include "sim_output.h"

namespace {

struct CapturedLine {
  int program;
  std::string text;  // UTF-8
};

CRITICAL_SECTION linesLock;
std::vector<CapturedLine> capturedLines;
HANDLE lineArrived;    // auto-reset: set for every new line and when a debug thread ends
LONG debugThreadsRunning;

void AddLine(void* context, const std::wstring& line, LARGE_INTEGER /* at */) {
  const int program = static_cast<SimProgram*>(context)->index;
  const std::string text = SimUtf8FromWide(line.data(), static_cast<int>(line.size()));
  std::string shown = SimFormat("debug %d", program);
  if (SimTimestamps()) shown += SimFormat(" t=%.3f", SimNowMs());
  shown += ": ";
  for (char c : text) shown.push_back(static_cast<unsigned char>(c) < 0x20 ? '?' : c);
  EnterCriticalSection(&linesLock);
  capturedLines.push_back({program, text});
  // Printed under the lock so that the printed order is the captured order.
  SimOutputLine(shown);
  LeaveCriticalSection(&linesLock);
  SetEvent(lineArrived);
}

void ShowException(void* context, const EXCEPTION_DEBUG_INFO* info) {
  SimOutputLine(SimFormat("exception %d: code=0x%08lx address=0x%p %s", static_cast<SimProgram*>(context)->index,
                          static_cast<unsigned long>(info->ExceptionRecord.ExceptionCode),
                          info->ExceptionRecord.ExceptionAddress,
                          info->dwFirstChance ? "first-chance" : "last-chance"));
}

void DebugThreadEnded(void* /* context */) {
  InterlockedDecrement(&debugThreadsRunning);
  SetEvent(lineArrived);  // wakes a line waiter: no more lines may come
}

// Finds `needle` in a line after `*cursor`; moves the cursor past the first such line.
int ScanLines(const std::string& needle, size_t* cursor) {
  int found = 0;
  EnterCriticalSection(&linesLock);
  for (size_t i = *cursor; i < capturedLines.size() && !found; ++i) {
    if (capturedLines[i].text.find(needle) != std::string::npos) {
      *cursor = i + 1;
      found = 1;
    }
  }
  LeaveCriticalSection(&linesLock);
  return found;
}

}  // namespace

void SimProgramsInit() {
  InitializeCriticalSection(&linesLock);
  lineArrived = CreateEventW(nullptr, FALSE /* bManualReset */, FALSE, nullptr);
}

int SimProgramStart(SimProgram* program, const std::wstring& path, int withTitle,
                    const std::wstring& title, int debug, std::string* error) {
  ToolDebuggee* debuggee = &program->debuggee;
  ToolDebuggeeInit(debuggee);
  program->title = title;
  debuggee->commandLine = L"\"" + path + L"\"";
  debuggee->title = withTitle ? program->title.c_str() : nullptr;
  debuggee->debug = debug;
  // No standard handles: under Wine the program (and explorer, which it may start) would
  // otherwise hold our stdout open when our reader waits for its end.
  debuggee->noStdHandles = 1;
  debuggee->context = program;
  if (debug) {
    debuggee->onLine = AddLine;
    debuggee->onException = ShowException;
    debuggee->onEnd = DebugThreadEnded;
    InterlockedIncrement(&debugThreadsRunning);
  }
  if (!ToolDebuggeeStart(debuggee)) {
    if (debug && debuggee->thread == nullptr) {
      InterlockedDecrement(&debugThreadsRunning);
      *error = "cannot create the debugger thread";
    } else {
      *error = SimFormat(debug ? "cannot start the program under the debugger (error %lu)"
                               : "cannot start the program (error %lu)",
                         static_cast<unsigned long>(debuggee->startError));
    }
    return 0;
  }
  program->processId = debuggee->processId;
  return 1;
}

int SimWaitForLine(const std::string& needle, DWORD timeoutMs, size_t* cursor) {
  const double deadline = SimNowMs() + timeoutMs;
  for (;;) {
    // Read before the scan: a debug thread ends only after its last line is stored, so once
    // none runs, one more scan has seen every line that will ever come.
    const int nobodyDebugged = InterlockedCompareExchange(&debugThreadsRunning, 0, 0) == 0;
    if (ScanLines(needle, cursor)) return 1;
    const double left = deadline - SimNowMs();
    if (nobodyDebugged || left <= 0) return 0;
    WaitForSingleObject(lineArrived, static_cast<DWORD>(left) + 1);
  }
}

int SimAnyLineContains(const std::string& needle) {
  size_t fromStart = 0;
  return ScanLines(needle, &fromStart);
}

int SimProgramWaitExit(SimProgram* program, DWORD timeoutMs, DWORD* exitCode) {
  return ToolDebuggeeWaitExit(&program->debuggee, timeoutMs, exitCode);
}

void SimProgramKill(SimProgram* program) {
  ToolDebuggeeKill(&program->debuggee, 0xDEAD);
}

void SimProgramRelease(SimProgram* program) {
  ToolDebuggeeRelease(&program->debuggee);
}

int SimProgramMemory(SimProgram* program, std::string* line, std::string* error) {
  PROCESS_MEMORY_COUNTERS_EX counters;
  ZeroMemory(&counters, sizeof counters);
  counters.cb = sizeof counters;
  DWORD handles = 0;
  if (!GetProcessMemoryInfo(program->debuggee.process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                            sizeof counters) ||
      !GetProcessHandleCount(program->debuggee.process, &handles)) {
    *error = SimFormat("cannot read the program's memory and handles (error %lu)",
                       static_cast<unsigned long>(GetLastError()));
    return 0;
  }
  *line = SimFormat("memory program=%d peakWorkingSet=%lu workingSet=%lu privateBytes=%lu "
                    "pagefile=%lu peakPagefile=%lu handles=%lu",
                    program->index, static_cast<unsigned long>(counters.PeakWorkingSetSize),
                    static_cast<unsigned long>(counters.WorkingSetSize),
                    static_cast<unsigned long>(counters.PrivateUsage),
                    static_cast<unsigned long>(counters.PagefileUsage),
                    static_cast<unsigned long>(counters.PeakPagefileUsage), static_cast<unsigned long>(handles));
  return 1;
}
