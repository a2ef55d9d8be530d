// A program our tools run as its debugger: a thread of its own creates the process (only the
// creating thread may debug it) and waits for its debug events, passing the loader's break-in,
// handing on every other exception as not handled, and reading each debugger-output string.
//
// The caller owns the record and its callbacks; the callbacks run on the debug thread, one at a
// time. ToolDebuggeeRelease closes what ToolDebuggeeStart opened.
#pragma once

#include <windows.h>

#include <string>

// One debugger-output line (a string split at each '\n', a CR before it dropped), with the
// QueryPerformanceCounter value of the moment its debug event came.
typedef void (*ToolLineFn)(void* context, const std::wstring& line, LARGE_INTEGER at);
// An exception other than the loader's break-in; it is handed on to the program unhandled.
typedef void (*ToolExceptionFn)(void* context, const EXCEPTION_DEBUG_INFO* info);
// The debug thread's last act: every line has been delivered (also when the start failed).
typedef void (*ToolEndFn)(void* context);

struct ToolDebuggee {
  // Set before ToolDebuggeeStart (ToolDebuggeeInit clears them).
  std::wstring commandLine;  // the quoted exe and its arguments
  const wchar_t* title;      // STARTUPINFOW lpTitle, or null for none
  int debug;                 // 1: started as our debuggee; 0: started plainly (no lines)
  int noStdHandles;          // 1: started with no standard handles at all
  ToolLineFn onLine;         // each may be null
  ToolExceptionFn onException;
  ToolEndFn onEnd;
  void* context;
  // Set by the debug thread before `started` is set.
  LARGE_INTEGER startCount;  // QueryPerformanceCounter just before CreateProcessW
  HANDLE process;            // owned; null when the start failed
  DWORD processId;
  DWORD startError;          // CreateProcessW's error, 0 on success
  HANDLE thread;             // owned; the debug thread
  HANDLE started;            // owned; set once CreateProcessW has returned
};

void ToolDebuggeeInit(ToolDebuggee* debuggee);

// Starts the debug thread and waits for CreateProcessW. 1 when the process runs; 0 with
// `startError` set (ERROR_GEN_FAILURE when no event or thread could be made).
int ToolDebuggeeStart(ToolDebuggee* debuggee);

// Waits up to `timeoutMs` for the process to end, then up to 5 s for the debug thread to deliver
// its last lines. 1 with `*exitCode` (0xFFFFFFFF when unreadable) once it ended.
int ToolDebuggeeWaitExit(ToolDebuggee* debuggee, DWORD timeoutMs, DWORD* exitCode);

// Ends the process by force with `exitCode` and waits up to 5 s for it and its debug thread.
void ToolDebuggeeKill(ToolDebuggee* debuggee, UINT exitCode);

// Closes the handles (after the end).
void ToolDebuggeeRelease(ToolDebuggee* debuggee);

// 1 for the exception a program raises to name a thread for its debugger (MS_VC 0x406D1388):
// a message to the debugger, not a fault.
int ToolIsThreadNaming(const EXCEPTION_DEBUG_INFO* info);

// The line as 8-bit text: ASCII kept, every other character as '?'.
std::string ToolAsciiLine(const std::wstring& line);
