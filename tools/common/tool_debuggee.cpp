// Runs a program as our debuggee on a thread of its own and hands its debugger lines over.
#include "tool_debuggee.h"

#include <string.h>

#include <vector>

namespace {

const DWORD kMsVcThreadName = 0x406D1388;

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

// One debugger-output string: hands it on line by line, dropping the final line end.
void DeliverDebugString(ToolDebuggee* debuggee, const std::wstring& text, LARGE_INTEGER at) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    size_t stop = end;
    if (stop > start && text[stop - 1] == L'\r') --stop;
    debuggee->onLine(debuggee->context, text.substr(start, stop - start), at);
    start = end + 1;
  }
}

// Handles one debug event; returns the continue status and sets `*done` at the process end.
DWORD HandleDebugEvent(ToolDebuggee* debuggee, const DEBUG_EVENT* event, int* sawLoaderBreak, int* done) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  switch (event->dwDebugEventCode) {
    case CREATE_PROCESS_DEBUG_EVENT:
      if (event->u.CreateProcessInfo.hFile != nullptr) CloseHandle(event->u.CreateProcessInfo.hFile);
      return DBG_CONTINUE;
    case LOAD_DLL_DEBUG_EVENT:
      if (event->u.LoadDll.hFile != nullptr) CloseHandle(event->u.LoadDll.hFile);
      return DBG_CONTINUE;
    case OUTPUT_DEBUG_STRING_EVENT:
      if (debuggee->onLine != nullptr) {
        DeliverDebugString(debuggee, ReadDebugString(debuggee->process, &event->u.DebugString), now);
      }
      return DBG_CONTINUE;
    case EXCEPTION_DEBUG_EVENT:
      if (!*sawLoaderBreak && event->u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT) {
        *sawLoaderBreak = 1;  // the loader's break-in for its debugger
        return DBG_CONTINUE;
      }
      if (debuggee->onException != nullptr) debuggee->onException(debuggee->context, &event->u.Exception);
      return DBG_EXCEPTION_NOT_HANDLED;
    case EXIT_PROCESS_DEBUG_EVENT:
      if (event->dwProcessId == debuggee->processId) *done = 1;
      return DBG_CONTINUE;
    default:
      return DBG_CONTINUE;
  }
}

// The start-up record: the title and, when asked, no standard handles. A GUI program has no use
// for them, and under Wine a process without them gets /dev/null as its Unix stdin and stdout,
// so that neither it nor a Wine process it starts (explorer) holds our stdout open when our
// reader waits for its end.
void FillStartupInfo(const ToolDebuggee* debuggee, STARTUPINFOW* startup) {
  ZeroMemory(startup, sizeof *startup);
  startup->cb = sizeof *startup;
  startup->lpTitle = const_cast<wchar_t*>(debuggee->title);
  if (debuggee->noStdHandles) {
    startup->dwFlags = STARTF_USESTDHANDLES;
    startup->hStdInput = INVALID_HANDLE_VALUE;
    startup->hStdOutput = INVALID_HANDLE_VALUE;
    startup->hStdError = INVALID_HANDLE_VALUE;
  }
}

void RunDebugLoop(ToolDebuggee* debuggee) {
  int sawLoaderBreak = 0;
  int done = 0;
  while (!done) {
    DEBUG_EVENT event;
    if (!WaitForDebugEvent(&event, INFINITE)) break;
    const DWORD status = HandleDebugEvent(debuggee, &event, &sawLoaderBreak, &done);
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
  }
}

DWORD WINAPI DebugThreadMain(void* parameter) {
  ToolDebuggee* debuggee = static_cast<ToolDebuggee*>(parameter);
  STARTUPINFOW startup;
  PROCESS_INFORMATION info;
  FillStartupInfo(debuggee, &startup);
  ZeroMemory(&info, sizeof info);
  std::wstring commandLine = debuggee->commandLine;
  QueryPerformanceCounter(&debuggee->startCount);
  if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE /* bInheritHandles */,
                      debuggee->debug ? DEBUG_ONLY_THIS_PROCESS : 0, nullptr /* environment: ours */, nullptr,
                      &startup, &info)) {
    debuggee->startError = GetLastError() != 0 ? GetLastError() : ERROR_GEN_FAILURE;
    SetEvent(debuggee->started);
  } else {
    CloseHandle(info.hThread);
    debuggee->process = info.hProcess;
    debuggee->processId = info.dwProcessId;
    SetEvent(debuggee->started);
    if (debuggee->debug) {
      RunDebugLoop(debuggee);
    } else {
      WaitForSingleObject(debuggee->process, INFINITE);
    }
  }
  if (debuggee->onEnd != nullptr) debuggee->onEnd(debuggee->context);
  return 0;
}

}  // namespace

void ToolDebuggeeInit(ToolDebuggee* debuggee) {
  debuggee->commandLine.clear();
  debuggee->title = nullptr;
  debuggee->debug = 1;
  debuggee->noStdHandles = 0;
  debuggee->onLine = nullptr;
  debuggee->onException = nullptr;
  debuggee->onEnd = nullptr;
  debuggee->context = nullptr;
  debuggee->startCount.QuadPart = 0;
  debuggee->process = nullptr;
  debuggee->processId = 0;
  debuggee->startError = 0;
  debuggee->thread = nullptr;
  debuggee->started = nullptr;
}

int ToolDebuggeeStart(ToolDebuggee* debuggee) {
  debuggee->started = CreateEventW(nullptr, TRUE /* bManualReset */, FALSE, nullptr);
  if (debuggee->started != nullptr) {
    debuggee->thread = CreateThread(nullptr, 0, DebugThreadMain, debuggee, 0, nullptr);
  }
  if (debuggee->thread == nullptr) {
    debuggee->startError = ERROR_GEN_FAILURE;
    return 0;
  }
  WaitForSingleObject(debuggee->started, INFINITE);
  if (debuggee->startError != 0) WaitForSingleObject(debuggee->thread, INFINITE);
  return debuggee->startError == 0;
}

int ToolDebuggeeWaitExit(ToolDebuggee* debuggee, DWORD timeoutMs, DWORD* exitCode) {
  if (debuggee->process == nullptr || WaitForSingleObject(debuggee->process, timeoutMs) != WAIT_OBJECT_0) return 0;
  // The debug thread hands over the last lines before the exit is reported.
  if (debuggee->thread != nullptr) WaitForSingleObject(debuggee->thread, 5000);
  if (!GetExitCodeProcess(debuggee->process, exitCode)) *exitCode = 0xFFFFFFFFu;
  return 1;
}

void ToolDebuggeeKill(ToolDebuggee* debuggee, UINT exitCode) {
  if (debuggee->process == nullptr) return;
  TerminateProcess(debuggee->process, exitCode);
  WaitForSingleObject(debuggee->process, 5000);
  if (debuggee->thread != nullptr) WaitForSingleObject(debuggee->thread, 5000);
}

void ToolDebuggeeRelease(ToolDebuggee* debuggee) {
  if (debuggee->process != nullptr) CloseHandle(debuggee->process);
  if (debuggee->thread != nullptr) CloseHandle(debuggee->thread);
  if (debuggee->started != nullptr) CloseHandle(debuggee->started);
  debuggee->process = nullptr;
  debuggee->thread = nullptr;
  debuggee->started = nullptr;
}

int ToolIsThreadNaming(const EXCEPTION_DEBUG_INFO* info) {
  return info->ExceptionRecord.ExceptionCode == kMsVcThreadName;
}

std::string ToolAsciiLine(const std::wstring& line) {
  std::string text;
  text.reserve(line.size());
  for (wchar_t unit : line) text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
  return text;
}
