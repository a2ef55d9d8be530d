// The program under test as the simulator runs it: started with a chosen start-up title,
// optionally under the simulator's debugger, whose thread captures every debugger-output line
// in order (printed as it arrives and kept for waiting), its exit code, memory and handles.
#pragma once

#include <windows.h>

#include <string>

#include "tool_debuggee.h"

enum { SIM_MAX_PROGRAMS = 8 };

struct SimProgram {
  int index;              // 1 for the first program started
  DWORD processId;
  int reported;           // its end (exit code or kill) has been reported
  std::wstring title;     // the start-up title the debuggee record points at
  ToolDebuggee debuggee;  // the process (owned) and, under the debugger, its debug thread
};

// Prepares the capture store; call once before any start.
void SimProgramsInit();

// Starts `path` (no arguments) with `title` as STARTUPINFOW.lpTitle, or none when `withTitle`
// is 0. `debug` makes the simulator its debugger. 0 with `*error` set when it cannot start.
int SimProgramStart(SimProgram* program, const std::wstring& path, int withTitle,
                    const std::wstring& title, int debug, std::string* error);

// Waits until a captured line after `*cursor` contains `needle` (UTF-8) and moves the cursor
// past it. 0 on time-out, or at once when no debugged program runs any more.
int SimWaitForLine(const std::string& needle, DWORD timeoutMs, size_t* cursor);

// 1 when any captured line so far contains `needle`.
int SimAnyLineContains(const std::string& needle);

// Waits up to `timeoutMs` for the program to end and then for its debug thread to finish
// printing. 1 with `*exitCode` set when it ended; 0 when it still runs.
int SimProgramWaitExit(SimProgram* program, DWORD timeoutMs, DWORD* exitCode);

// Ends the program by force and waits for it and its debug thread.
void SimProgramKill(SimProgram* program);

// "memory program=1 peakWorkingSet=N workingSet=N privateBytes=N pagefile=N
// peakPagefile=N handles=N"
// (bytes; handles from GetProcessHandleCount). 0 with `*error` set when it cannot be read.
int SimProgramMemory(SimProgram* program, std::string* line, std::string* error);

// Closes the program's handles (after its end).
void SimProgramRelease(SimProgram* program);
