// The simulator's end of the service pipe: it connects as the pipe's client (retrying until a
// time-out, since the pipe appears only once the program runs), writes request batches and
// reads one reply at a time, telling a reply from a closed pipe and from silence.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "veskel_client_win32.h"

// Our end of the pipe: the service side's client library's.
typedef VcPipe SimPipe;

enum SimReadOutcome {
  READ_REPLY,    // a whole reply: its header and totalLength bytes in all (at most 4096)
  READ_SHORT,    // the pipe closed inside a reply; `bytes` holds what came
  READ_CLOSED,   // the pipe closed before any byte of a reply
  READ_TIMEOUT,  // nothing (more) within the time-out; `bytes` holds what came
  READ_FAILED,   // another error; `*error` says which
};

void SimPipeInit(SimPipe* pipe);

// Connects within `timeoutMs`; `*elapsedMs` tells how long it took.
int SimPipeConnect(SimPipe* pipe, DWORD timeoutMs, DWORD* elapsedMs, std::string* error);

// Closes our end (a no-op when not connected).
void SimPipeClose(SimPipe* pipe);

// Writes the bytes whole in one WriteFile and waits for it up to `timeoutMs`.
int SimPipeWrite(SimPipe* pipe, const std::vector<uint8_t>& bytes, DWORD timeoutMs, std::string* error);

// Reads one reply: the 214-byte header, then up to totalLength bytes (no further, so a next
// reply stays unread). `closeOnTimeout`: a time-out cancels the read and closes our end, as a
// service gives up; else the pipe stays open for a next wait. Returns a SimReadOutcome.
int SimPipeReadReply(SimPipe* pipe, DWORD timeoutMs, int closeOnTimeout, std::vector<uint8_t>* bytes,
                     std::string* error);
