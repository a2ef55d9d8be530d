// Starts the measured process, under the probe as debugger or plainly, and runs its debug loop.
#include "probe_target.h"

#include <stdio.h>
#include <string.h>

// One debugger-output line of the target, as 8-bit text.
static void ReadDebugLine(Target* target, const OUTPUT_DEBUG_STRING_INFO* info, char* out, size_t capacity) {
  SIZE_T got = 0;
  out[0] = 0;
  if (info->fUnicode) {
    wchar_t wide[1024] = {};
    size_t units = info->nDebugStringLength;
    if (units > 1023) units = 1023;
    if (!ReadProcessMemory(target->process, info->lpDebugStringData, wide, units * sizeof(wchar_t), &got)) return;
    size_t i = 0;
    for (; i + 1 < capacity && i < units && wide[i] != 0; ++i) out[i] = static_cast<char>(wide[i] < 128 ? wide[i] : '?');
    out[i] = 0;
    return;
  }
  size_t bytes = info->nDebugStringLength;
  if (bytes >= capacity) bytes = capacity - 1;
  if (!ReadProcessMemory(target->process, info->lpDebugStringData, out, bytes, &got)) got = 0;
  out[got] = 0;
}

static void RunDebugLoop(Target* target) {
  DEBUG_EVENT event;
  char line[1024];
  for (;;) {
    if (!WaitForDebugEvent(&event, INFINITE)) break;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    DWORD status = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        if (event.u.CreateProcessInfo.hFile != nullptr) CloseHandle(event.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile != nullptr) CloseHandle(event.u.LoadDll.hFile);
        break;
      case EXCEPTION_DEBUG_EVENT:
        // The loader's breakpoint is ours to pass; every other exception is the target's own.
        if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
          status = DBG_EXCEPTION_NOT_HANDLED;
        }
        break;
      case OUTPUT_DEBUG_STRING_EVENT:
        ReadDebugLine(target, &event.u.DebugString, line, sizeof line);
        InterlockedIncrement(&target->lineTotal);
        if (target->echoLines) fprintf(stderr, "[target] %s\n", line);
        if (target->needle != nullptr && strstr(line, target->needle) != nullptr &&
            WaitForSingleObject(target->lineEvent, 0) == WAIT_TIMEOUT) {
          target->lineCount = now;
          target->lineIndex = target->lineTotal;
          SetEvent(target->lineEvent);
        }
        break;
      default:
        break;
    }
    const int ended = event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT;
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    if (ended) break;
  }
}

static DWORD WINAPI DebugThread(void* parameter) {
  Target* target = static_cast<Target*>(parameter);
  STARTUPINFOW startup = {};
  PROCESS_INFORMATION info = {};
  startup.cb = sizeof startup;
  startup.lpTitle = const_cast<wchar_t*>(target->title);

  QueryPerformanceCounter(&target->startCount);
  if (CreateProcessW(nullptr, target->commandLine, nullptr, nullptr, FALSE /* inherit handles */,
                     target->debug ? DEBUG_ONLY_THIS_PROCESS : 0, nullptr, nullptr, &startup, &info)) {
    CloseHandle(info.hThread);
    target->process = info.hProcess;
    target->processId = info.dwProcessId;
    InterlockedExchange(&target->created, 1);
    SetEvent(target->createdEvent);
    if (target->debug) {
      RunDebugLoop(target);
    } else {
      WaitForSingleObject(target->process, INFINITE);
    }
  } else {
    fprintf(stderr, "probe: cannot start %ls (error %lu)\n", target->commandLine, GetLastError());
    SetEvent(target->createdEvent);
  }
  SetEvent(target->exitEvent);
  return 0;
}

int StartTarget(Target* target) {
  target->createdEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  target->lineEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  target->exitEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (target->createdEvent == nullptr || target->lineEvent == nullptr || target->exitEvent == nullptr) return 0;
  target->thread = CreateThread(nullptr, 0, DebugThread, target, 0, nullptr);
  if (target->thread == nullptr) return 0;
  WaitForSingleObject(target->createdEvent, INFINITE);
  return target->created ? 1 : 0;
}

void StopTarget(Target* target, DWORD timeoutMs) {
  if (target->thread != nullptr) {
    if (target->created && WaitForSingleObject(target->exitEvent, timeoutMs) == WAIT_TIMEOUT) {
      TerminateProcess(target->process, 1);
    }
    WaitForSingleObject(target->thread, INFINITE);
    CloseHandle(target->thread);
    target->thread = nullptr;
  }
  if (target->process != nullptr) CloseHandle(target->process);
  target->process = nullptr;
  HANDLE* events[] = {&target->createdEvent, &target->lineEvent, &target->exitEvent};
  for (HANDLE* event : events) {
    if (*event != nullptr) CloseHandle(*event);
    *event = nullptr;
  }
}
