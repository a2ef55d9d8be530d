// The system-wide debug-output monitor: the reader's side of the shared buffer that
// OutputDebugString fills when no debugger is attached to the writing process. It catches the
// lines of processes that our tools did not start, such as a service started by the service
// manager and the programs it starts in turn.
//
// One monitor at a time per session: the buffer's names are fixed. The caller owns the record;
// ToolDbwinStart starts a reader thread, ToolDbwinStop ends it and releases everything.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The program's line that it took an identity request.
#define TOOL_LINE_IDENTITY_TAKEN "<Veskel::tray> Got Identity request"

struct ToolDbwinLine {
  DWORD processId;   // the writer
  std::string text;  // as written (the ANSI code page), a trailing CR/LF dropped
};

struct ToolDbwin {
  HANDLE mapping;      // owned: "DBWIN_BUFFER", the writer's id and its text
  const BYTE* view;    // owned view of the mapping
  HANDLE bufferReady;  // owned: "DBWIN_BUFFER_READY", set by us when the buffer is free
  HANDLE dataReady;    // owned: "DBWIN_DATA_READY", set by the writer when it has filled it
  HANDLE stop;         // owned: ends the reader
  HANDLE arrived;      // owned, auto-reset: set for every line
  HANDLE thread;       // owned: the reader
  CRITICAL_SECTION lock;
  std::vector<ToolDbwinLine> lines;  // under `lock`, in the order written
};

// 1 when the monitor runs. 0 with `*error` set: ERROR_ALREADY_EXISTS when another monitor
// holds the buffer, else the failed call's error.
int ToolDbwinStart(ToolDbwin* monitor, DWORD* error);

// Waits up to `timeoutMs` for a line at index `*cursor` or later that contains `needle`, of
// `processId` (0: any process); on success `*found` is a copy of it and the cursor moves past it.
int ToolDbwinWaitLine(ToolDbwin* monitor, DWORD processId, const char* needle, size_t* cursor, DWORD timeoutMs,
                      ToolDbwinLine* found);
// The same without waiting: 1 when such a line is there already.
int ToolDbwinFindLine(ToolDbwin* monitor, DWORD processId, const char* needle, size_t* cursor, ToolDbwinLine* found);
// Prints lines [from, end) to stdout, each as "  pid N: TEXT".
void ToolDbwinPrintFrom(ToolDbwin* monitor, size_t from);

// Ends the reader and releases everything (also after a failed start).
void ToolDbwinStop(ToolDbwin* monitor);
