// The probe's end of the service pipe: connect as soon as the server listens, and whole-message
// writes and reads that give up after a time-out instead of hanging the benchmark.
#pragma once

#include <windows.h>

#include "tool_pipe.h"

// Our end of the pipe: the tools' shared client end.
typedef ToolPipe ProbePipe;

// Tries to open `name` every millisecond (waiting while its one instance is busy) until it opens
// or `timeoutMs` has passed; on success `*connectedAt` is the QueryPerformanceCounter value
// right after the open. 1 when connected.
int ConnectProbePipe(ProbePipe* pipe, const wchar_t* name, DWORD timeoutMs, LARGE_INTEGER* connectedAt);

// Writes `size` bytes. 1 when all were written within `timeoutMs`.
int WriteProbePipe(ProbePipe* pipe, const void* bytes, DWORD size, DWORD timeoutMs);

// Reads until `size` bytes have arrived, or, with `anyLength`, returns after the first read.
// `*got` is the number of bytes read; 1 when the read succeeded within `timeoutMs`.
int ReadProbePipe(ProbePipe* pipe, void* bytes, DWORD size, int anyLength, DWORD timeoutMs, DWORD* got);

void CloseProbePipe(ProbePipe* pipe);
