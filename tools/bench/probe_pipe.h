// The probe's end of the service pipe: connect as soon as the server listens, and whole-message
// writes and reads that give up after a time-out instead of hanging the benchmark.
#pragma once

#include <windows.h>

struct ProbePipe {
  HANDLE pipe;       // INVALID_HANDLE_VALUE when not connected
  OVERLAPPED overlapped;
};

// Tries to open `name` every millisecond until it opens or `timeoutMs` has passed; on success
// `*connectedAt` is the QueryPerformanceCounter value right after the open. 1 when connected.
int ConnectProbePipe(ProbePipe* pipe, const wchar_t* name, DWORD timeoutMs, LARGE_INTEGER* connectedAt);

// Writes `size` bytes. 1 when all were written within `timeoutMs`.
int WriteProbePipe(ProbePipe* pipe, const void* bytes, DWORD size, DWORD timeoutMs);

// Reads until `size` bytes have arrived, or, with `anyLength`, returns after the first read.
// `*got` is the number of bytes read; 1 when the read succeeded within `timeoutMs`.
int ReadProbePipe(ProbePipe* pipe, void* bytes, DWORD size, int anyLength, DWORD timeoutMs, DWORD* got);

void CloseProbePipe(ProbePipe* pipe);
