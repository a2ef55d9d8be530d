// The program under attack: started with the start-up title under our debugger, which keeps
// every debugger-output line, notes every exception and the process's end, so that a crash,
// an early exit or a hang (a line that never comes) shows as such.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tool_debuggee.h"

struct HcTarget {
  std::wstring title;   // the start-up title the debuggee record points at
  ToolDebuggee debuggee;  // the process (owned; null until started) and its debug thread
  HANDLE lineArrived;   // owned; auto-reset, set for each line and at the end
  CRITICAL_SECTION lock;
  std::vector<std::string> lines;       // under `lock`
  std::vector<std::string> exceptions;  // under `lock`: "code=0x... address=0x... first|last"
  volatile LONG ended;                  // the process has ended (its exit event came)
};

// Starts `path` with `title` (none when `withTitle` is 0) as our debuggee, or with `plain` 1
// without a debugger (no lines then). 0 on failure.
int HcTargetStart(HcTarget* target, const std::wstring& path, int withTitle, const std::wstring& title, int plain);

// Waits for a line containing `needle` at or after index `*cursor`; moves the cursor past it.
// 0 on time-out or when the process has ended without such a line.
int HcTargetWaitLine(HcTarget* target, const char* needle, size_t* cursor, DWORD timeoutMs);
// Lines so far that contain `needle`.
int HcTargetCountLines(HcTarget* target, const char* needle);
size_t HcTargetLineTotal(HcTarget* target);
// A copy of the lines from index `from` on.
std::vector<std::string> HcTargetLinesFrom(HcTarget* target, size_t from);
// Waits up to `timeoutMs` until there are more than `seen` lines. 0 on time-out, or when the
// process has ended without more.
int HcTargetWaitBeyond(HcTarget* target, size_t seen, DWORD timeoutMs);
// Prints the last `count` captured lines (all for 0), each as "  program: LINE".
void HcTargetPrintLines(HcTarget* target, size_t count);
// The exceptions seen so far (a copy).
std::vector<std::string> HcTargetExceptions(HcTarget* target);

// 1 with `*exitCode` once the process ended within `timeoutMs` (its lines all captured).
int HcTargetWaitExit(HcTarget* target, DWORD timeoutMs, DWORD* exitCode);
// Like HcTargetWaitExit, polling for the tray window meanwhile; `*windowSeen` says whether
// it ever existed.
int HcTargetWaitExitWatchingWindow(HcTarget* target, DWORD timeoutMs, DWORD* exitCode, int* windowSeen);
// Ends it by force (after a failure) and waits for the debug thread.
void HcTargetKill(HcTarget* target);
void HcTargetRelease(HcTarget* target);

// The tray window of the program ("VESKEL"/"Veskel"), waited for up to `timeoutMs`; null if none.
HWND HcFindTrayWindow(DWORD timeoutMs);
