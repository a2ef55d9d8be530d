// Starts the measured process, under the probe as debugger or plainly, and watches its lines.
#include "probe_target.h"

#include <stdio.h>
#include <string.h>

// One debugger line: counted, echoed when asked, and the first with the needle timed.
static void OnLine(void* context, const std::wstring& text, LARGE_INTEGER at) {
  Target* target = static_cast<Target*>(context);
  const std::string line = ToolAsciiLine(text);
  // Counting comes before the needle test, so lineIndex is 1-based: a needle in the third line
  // gives 3.
  InterlockedIncrement(&target->lineTotal);
  if (target->echoLines) fprintf(stderr, "[target] %s\n", line.c_str());
  // The zero time-out only polls lineEvent, which is manual-reset and stays set, so later matches
  // leave the first one's time and index alone.
  if (target->needle != nullptr && strstr(line.c_str(), target->needle) != nullptr &&
      WaitForSingleObject(target->lineEvent, 0) == WAIT_TIMEOUT) {
    // Both results are stored before the event is set, so that a thread woken by it reads finished
    // values.
    target->lineCount = at;
    target->lineIndex = target->lineTotal;
    SetEvent(target->lineEvent);
  }
}

static void OnEnd(void* context) {
  SetEvent(static_cast<Target*>(context)->exitEvent);
}

int StartTarget(Target* target) {
  ToolDebuggee* debuggee = &target->debuggee;
  // This resets the debuggee's fields, so it has to precede the assignments below.
  ToolDebuggeeInit(debuggee);
  debuggee->commandLine = target->commandLine;
  debuggee->title = target->title;
  debuggee->debug = target->debug;
  debuggee->onLine = OnLine;
  debuggee->onEnd = OnEnd;
  debuggee->context = target;
  // The events must exist before the start, because the debug thread may call OnLine and OnEnd
  // before ToolDebuggeeStart returns.
  target->lineEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  target->exitEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (target->lineEvent == nullptr || target->exitEvent == nullptr) return 0;
  if (ToolDebuggeeStart(debuggee)) {
    InterlockedExchange(&target->created, 1);
  } else if (debuggee->thread != nullptr) {
    fprintf(stderr, "probe: cannot start %ls (error %lu)\n", target->commandLine, debuggee->startError);
  }
  return target->created ? 1 : 0;
}

void StopTarget(Target* target, DWORD timeoutMs) {
  ToolDebuggee* debuggee = &target->debuggee;
  if (debuggee->thread != nullptr) {
    if (target->created && WaitForSingleObject(target->exitEvent, timeoutMs) == WAIT_TIMEOUT) {
      TerminateProcess(debuggee->process, 1);
    }
    // The thread must be gone before the release below, as its callbacks still use both events.
    // After a termination it first handles the remaining debug events.
    WaitForSingleObject(debuggee->thread, INFINITE);
  }
  ToolDebuggeeRelease(debuggee);
  HANDLE* events[] = {&target->lineEvent, &target->exitEvent};
  for (HANDLE* event : events) {
    if (*event != nullptr) CloseHandle(*event);
    *event = nullptr;
  }
}
