// Our tools' client end of a named pipe, on the service side's client library (overlapped I/O,
// so that every wait has a time-out): connect with retries (the pipe appears only once the
// server runs, and its one instance stays busy until the server has noticed our last
// disconnect), write, read, peek, and one reply read.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <vector>

#include "veskel_client_win32.h"

#define TOOL_SERVICE_PIPE_NAME VC_PIPE_NAME

// The client library's pipe record: `handle` (INVALID_HANDLE_VALUE while not connected) and
// `event` (the OVERLAPPED event of every read and write, made on first need), both owned.
typedef VcPipe ToolPipe;

enum ToolIoResult {
  TOOL_IO_DONE,     // finished; the count says how many bytes went
  TOOL_IO_TIMEOUT,  // not finished within the time-out, and cancelled (`*lastError` WAIT_TIMEOUT)
  TOOL_IO_CLOSED,   // the pipe is closed (broken, not connected, no data, end of file)
  TOOL_IO_FAILED,   // another error, in `*lastError`
};

void ToolPipeInit(ToolPipe* pipe);

// Opens `name` within `timeoutMs`, pausing `pauseMs` between tries while it does not exist.
// 0 on time-out (or when no event can be made), with the last error in `*lastError`.
int ToolPipeConnect(ToolPipe* pipe, const wchar_t* name, DWORD timeoutMs, DWORD pauseMs, DWORD* lastError);

// Closes our end (a no-op when not connected); the event stays for a next connect.
void ToolPipeClose(ToolPipe* pipe);
// Closes our end and the event.
void ToolPipeRelease(ToolPipe* pipe);

// One WriteFile of `size` bytes waited for up to `timeoutMs`. A ToolIoResult; `*written` set.
int ToolPipeWrite(ToolPipe* pipe, const void* bytes, DWORD size, DWORD timeoutMs, DWORD* written, DWORD* lastError);

// One ReadFile of at most `want` bytes waited for up to `timeoutMs`. A ToolIoResult; `*got`
// set. Bytes that came just as the time-out cancelled the read count as TOOL_IO_DONE.
int ToolPipeRead(ToolPipe* pipe, void* into, DWORD want, DWORD timeoutMs, DWORD* got, DWORD* lastError);

// Without blocking: bytes the server has written and we have not read; -1 (with `*lastError`)
// when the pipe is broken.
long ToolPipePeek(ToolPipe* pipe, DWORD* lastError);

enum ToolReplyResult {
  TOOL_REPLY_WHOLE,    // a whole reply: its header and totalLength bytes in all (at most 4096)
  TOOL_REPLY_TIMEOUT,  // nothing (more) within the time-out
  TOOL_REPLY_CLOSED,   // the pipe closed before the reply was whole
  TOOL_REPLY_FAILED,   // another error, in `*lastError`
};

// Reads one reply: the header, then up to its totalLength (never further, so a next reply stays
// unread); the pipe stays open on a time-out. A ToolReplyResult; `bytes` holds what came in every case.
int ToolPipeReadReply(ToolPipe* pipe, DWORD timeoutMs, std::vector<uint8_t>* bytes, DWORD* lastError);
