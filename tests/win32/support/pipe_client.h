// A real client of the service pipe for the endpoint's tests: connect, write, and a reader
// thread that collects everything the server writes until the server cuts the pipe.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <vector>

// Connects to the service pipe, retrying while it is not there or busy; null after `timeoutMs`.
HANDLE ConnectPipeClient(DWORD timeoutMs);

// Writes all of `bytes` (blocking); 1 when they were written.
int WritePipeClient(HANDLE client, const std::vector<uint8_t>& bytes);

struct PipeReader {
  HANDLE client;
  HANDLE thread;
  std::vector<uint8_t> received;
};

// Reads `client` on a thread of its own until a read fails (the server disconnected).
void StartPipeReader(PipeReader* reader, HANDLE client);
// Waits for the reader thread; 1 when it ended within `timeoutMs`.
int FinishPipeReader(PipeReader* reader, DWORD timeoutMs);
