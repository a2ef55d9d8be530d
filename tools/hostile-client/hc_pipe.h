// Our client end of the service pipe: connect with retries, one overlapped write per batch
// with a time-out, a non-blocking look for bytes the server wrote, and reading one reply.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <vector>

#include "tool_pipe.h"

// Our end of the pipe: the tools' shared client end.
typedef ToolPipe HcPipe;

void HcPipeInit(HcPipe* pipe);
// Connects within `timeoutMs` (the pipe may not exist yet, or its one instance may be busy
// until the server has noticed our last disconnect). 0 on time-out, `*lastError` set.
int HcPipeConnect(HcPipe* pipe, DWORD timeoutMs, DWORD* lastError);
void HcPipeClose(HcPipe* pipe);
void HcPipeRelease(HcPipe* pipe);

// Writes all bytes in one WriteFile within `timeoutMs`; 0 with `*lastError` on failure.
int HcPipeWrite(HcPipe* pipe, const std::vector<uint8_t>& bytes, DWORD timeoutMs, DWORD* lastError);

// Without blocking: bytes the server has written and we have not read. -1 when the pipe is
// broken (the server cut it), with `*lastError`.
long HcPipePeek(HcPipe* pipe, DWORD* lastError);

// Reads one reply: the header and then the rest that its totalLength frames (at most 4096
// bytes). 1 with a whole reply; 0 on time-out or a closed pipe, with what came in `bytes`.
int HcPipeReadReply(HcPipe* pipe, DWORD timeoutMs, std::vector<uint8_t>* bytes, DWORD* lastError);

// Waits up to `timeoutMs` for the server to cut the pipe (a read that fails as closed); 0 when
// data came instead or nothing happened.
int HcPipeWaitClosed(HcPipe* pipe, DWORD timeoutMs);
