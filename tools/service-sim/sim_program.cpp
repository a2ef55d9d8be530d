// Starts the program under test, debugs it on a thread of its own and captures its lines.
#include "sim_program.h"

#include <psapi.h>
#include <string.h>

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

void AddLine(int program, const std::string& text) {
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

// One debugger-output string: splits it into lines, dropping the final line end.
void AddDebugString(int program, const std::wstring& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    size_t stop = end;
    if (stop > start && text[stop - 1] == L'\r') --stop;
    AddLine(program, SimUtf8FromWide(text.data() + start, static_cast<int>(stop - start)));
    start = end + 1;
  }
}

// Reads an OUTPUT_DEBUG_STRING_EVENT's text from the debuggee. Under Wine the text always
// arrives as ANSI (fUnicode 0), in the ANSI code page; Windows may deliver UTF-16.
std::wstring ReadDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO* info) {
  std::wstring result;
  const size_t length = info->nDebugStringLength;
  const size_t unitSize = info->fUnicode ? 2 : 1;
  std::vector<char> buffer(length * unitSize + 2, 0);
  SIZE_T got = 0;
  // For UTF-16 text the length may count bytes rather than units; the shorter read then
  // still gets the whole text where the longer one would run past readable memory.
  if (length == 0 ||
      (!ReadProcessMemory(process, info->lpDebugStringData, buffer.data(), length * unitSize, &got) &&
       (unitSize == 1 || !ReadProcessMemory(process, info->lpDebugStringData, buffer.data(), length, &got)))) {
    return L"<unreadable debugger output>";
  }
  if (info->fUnicode) {
    const wchar_t* units = reinterpret_cast<const wchar_t*>(buffer.data());
    size_t count = 0;
    while (count < got / 2 && units[count] != L'\0') ++count;
    result.assign(units, count);
  } else {
    const int count = static_cast<int>(strnlen(buffer.data(), got));
    const int size = MultiByteToWideChar(CP_ACP, 0, buffer.data(), count, nullptr, 0);
    if (size > 0) {
      result.resize(static_cast<size_t>(size));
      MultiByteToWideChar(CP_ACP, 0, buffer.data(), count, &result[0], size);
    }
  }
  return result;
}

// Handles one debug event; returns the continue status and sets `*done` at the process end.
DWORD HandleDebugEvent(SimProgram* program, const DEBUG_EVENT* event, int* sawInitialBreak, int* done) {
  switch (event->dwDebugEventCode) {
    case CREATE_PROCESS_DEBUG_EVENT:
      if (event->u.CreateProcessInfo.hFile != nullptr) CloseHandle(event->u.CreateProcessInfo.hFile);
      return DBG_CONTINUE;
    case LOAD_DLL_DEBUG_EVENT:
      if (event->u.LoadDll.hFile != nullptr) CloseHandle(event->u.LoadDll.hFile);
      return DBG_CONTINUE;
    case OUTPUT_DEBUG_STRING_EVENT:
      AddDebugString(program->index, ReadDebugString(program->process, &event->u.DebugString));
      return DBG_CONTINUE;
    case EXCEPTION_DEBUG_EVENT: {
      const EXCEPTION_DEBUG_INFO* info = &event->u.Exception;
      if (!*sawInitialBreak && info->ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT) {
        *sawInitialBreak = 1;  // the loader's break-in for the debugger
        return DBG_CONTINUE;
      }
      SimOutputLine(SimFormat("exception %d: code=0x%08lx address=0x%p %s", program->index,
                              static_cast<unsigned long>(info->ExceptionRecord.ExceptionCode),
                              info->ExceptionRecord.ExceptionAddress,
                              info->dwFirstChance ? "first-chance" : "last-chance"));
      return DBG_EXCEPTION_NOT_HANDLED;
    }
    case EXIT_PROCESS_DEBUG_EVENT:
      if (event->dwProcessId == program->processId) *done = 1;
      return DBG_CONTINUE;
    default:
      return DBG_CONTINUE;
  }
}

// The program's start-up record: the title, and no standard handles. A GUI program has no use
// for them, and under Wine a process without them gets /dev/null as its Unix stdin and stdout,
// so that neither it nor a Wine process it starts (explorer) holds our stdout open when our
// reader waits for its end.
void FillStartupInfo(SimProgram* program, STARTUPINFOW* startup) {
  ZeroMemory(startup, sizeof *startup);
  startup->cb = sizeof *startup;
  startup->lpTitle = program->withTitle ? &program->title[0] : nullptr;
  startup->dwFlags = STARTF_USESTDHANDLES;
  startup->hStdInput = INVALID_HANDLE_VALUE;
  startup->hStdOutput = INVALID_HANDLE_VALUE;
  startup->hStdError = INVALID_HANDLE_VALUE;
}

// The program's debugger: the process must be created by the thread that debugs it.
DWORD WINAPI DebugThreadMain(void* parameter) {
  SimProgram* program = static_cast<SimProgram*>(parameter);
  STARTUPINFOW startup;
  PROCESS_INFORMATION info;
  FillStartupInfo(program, &startup);
  ZeroMemory(&info, sizeof info);
  std::wstring commandLine = program->commandLine;
  if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE /* bInheritHandles */,
                      DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr, &startup, &info)) {
    program->startError = GetLastError();
    if (program->startError == 0) program->startError = ERROR_GEN_FAILURE;
    SetEvent(program->started);
    return 0;
  }
  CloseHandle(info.hThread);
  program->process = info.hProcess;
  program->processId = info.dwProcessId;
  SetEvent(program->started);

  int sawInitialBreak = 0;
  int done = 0;
  while (!done) {
    DEBUG_EVENT event;
    if (!WaitForDebugEvent(&event, INFINITE)) break;
    const DWORD status = HandleDebugEvent(program, &event, &sawInitialBreak, &done);
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
  }
  return 0;
}

DWORD WINAPI CountedDebugThreadMain(void* parameter) {
  const DWORD result = DebugThreadMain(parameter);
  InterlockedDecrement(&debugThreadsRunning);
  SetEvent(lineArrived);  // wakes a line waiter: no more lines may come
  return result;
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
  program->commandLine = L"\"" + path + L"\"";
  program->title = title;
  program->withTitle = withTitle;
  if (!debug) {
    STARTUPINFOW startup;
    PROCESS_INFORMATION info;
    FillStartupInfo(program, &startup);
    ZeroMemory(&info, sizeof info);
    if (!CreateProcessW(nullptr, &program->commandLine[0], nullptr, nullptr, FALSE /* bInheritHandles */,
                        0, nullptr, nullptr, &startup, &info)) {
      *error = SimFormat("cannot start the program (error %lu)", static_cast<unsigned long>(GetLastError()));
      return 0;
    }
    CloseHandle(info.hThread);
    program->process = info.hProcess;
    program->processId = info.dwProcessId;
    return 1;
  }
  program->started = CreateEventW(nullptr, TRUE /* bManualReset */, FALSE, nullptr);
  if (program->started == nullptr) {
    *error = "cannot create an event";
    return 0;
  }
  InterlockedIncrement(&debugThreadsRunning);
  program->debugThread = CreateThread(nullptr, 0, CountedDebugThreadMain, program, 0, nullptr);
  if (program->debugThread == nullptr) {
    InterlockedDecrement(&debugThreadsRunning);
    *error = "cannot create the debugger thread";
    return 0;
  }
  WaitForSingleObject(program->started, INFINITE);
  if (program->startError != 0) {
    WaitForSingleObject(program->debugThread, INFINITE);
    *error = SimFormat("cannot start the program under the debugger (error %lu)",
                       static_cast<unsigned long>(program->startError));
    return 0;
  }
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
  if (WaitForSingleObject(program->process, timeoutMs) != WAIT_OBJECT_0) return 0;
  // The debug thread prints the last lines before the exit is reported.
  if (program->debugThread != nullptr) WaitForSingleObject(program->debugThread, 5000);
  if (!GetExitCodeProcess(program->process, exitCode)) *exitCode = 0xFFFFFFFFu;
  return 1;
}

void SimProgramKill(SimProgram* program) {
  TerminateProcess(program->process, 0xDEAD);
  WaitForSingleObject(program->process, 5000);
  if (program->debugThread != nullptr) WaitForSingleObject(program->debugThread, 5000);
}

void SimProgramRelease(SimProgram* program) {
  if (program->process != nullptr) CloseHandle(program->process);
  if (program->debugThread != nullptr) CloseHandle(program->debugThread);
  if (program->started != nullptr) CloseHandle(program->started);
  program->process = nullptr;
  program->debugThread = nullptr;
  program->started = nullptr;
}

int SimProgramMemory(SimProgram* program, std::string* line, std::string* error) {
  PROCESS_MEMORY_COUNTERS_EX counters;
  ZeroMemory(&counters, sizeof counters);
  counters.cb = sizeof counters;
  DWORD handles = 0;
  if (!GetProcessMemoryInfo(program->process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                            sizeof counters) ||
      !GetProcessHandleCount(program->process, &handles)) {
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
