// The measured process, started by the probe (as its debugger, or plainly): start time, process
// handle and, under the debugger, the moment a chosen line first appeared on its debugger output.
//
// The probe owns the record; the shared debuggee's thread runs the debug loop, which must run
// on the thread that created the process. StopTarget ends the process if it still runs and releases
// everything.
#pragma once

#include <windows.h>

#include "tool_debuggee.h"

struct Target {
  wchar_t commandLine[1024];  // exe and its arguments
  const wchar_t* title;       // the start-up title (STARTUPINFOW lpTitle)
  const char* needle;         // debugger-output text to watch for (ASCII: Wine hands lines over as ANSI)
  int echoLines;              // copy every debugger line to stderr
  int debug;                  // start as debugger; otherwise no line is ever seen

  ToolDebuggee debuggee;      // the process (valid once `created` is set), its start time and debug thread
  LARGE_INTEGER lineCount;    // when the needle was seen
  LONG lineIndex;             // lineTotal when the needle was seen
  HANDLE lineEvent;           // set when the needle was seen
  HANDLE exitEvent;           // set when the process has ended (or could not start)
  volatile LONG created;      // 1 when the process exists
  volatile LONG lineTotal;    // debugger lines seen so far
};

// Starts the debug thread, which creates the process; 1 when the process exists.
int StartTarget(Target* target);

// Waits up to `timeoutMs` for the process to end by itself, then ends it; releases the record.
void StopTarget(Target* target, DWORD timeoutMs);
