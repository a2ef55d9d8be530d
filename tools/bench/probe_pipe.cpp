// Client side of the service pipe for the probe, with overlapped I/O and time-outs.
#include "probe_pipe.h"

// Narrows the shared tool pipe's calls to 1 or 0, dropping their error codes. ConnectProbePipe
// must come first, because it initialises the record that the other calls use.
int ConnectProbePipe(ProbePipe* pipe, const wchar_t* name, DWORD timeoutMs, LARGE_INTEGER* connectedAt) {
  DWORD lastError = 0;
  ToolPipeInit(pipe);
  if (!ToolPipeConnect(pipe, name, timeoutMs, 1 /* pauseMs */, &lastError)) return 0;
  QueryPerformanceCounter(connectedAt);
  return 1;
}

int WriteProbePipe(ProbePipe* pipe, const void* bytes, DWORD size, DWORD timeoutMs) {
  DWORD count = 0;
  DWORD lastError = 0;
  return ToolPipeWrite(pipe, bytes, size, timeoutMs, &count, &lastError) == TOOL_IO_DONE && count == size;
}

int ReadProbePipe(ProbePipe* pipe, void* bytes, DWORD size, int anyLength, DWORD timeoutMs, DWORD* got) {
  BYTE* at = static_cast<BYTE*>(bytes);
  *got = 0;
  while (*got < size) {
    DWORD count = 0;
    DWORD lastError = 0;
    // A finished read of zero bytes counts as failure, since the loop could not advance on it. The
    // time-out applies to each read, so a message in three pieces may take up to three times
    // timeoutMs.
    if (ToolPipeRead(pipe, at + *got, size - *got, timeoutMs, &count, &lastError) != TOOL_IO_DONE || count == 0) return 0;
    *got += count;
    if (anyLength) break;
  }
  return 1;
}

void CloseProbePipe(ProbePipe* pipe) {
  ToolPipeRelease(pipe);
}
