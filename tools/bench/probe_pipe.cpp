// Client side of the service pipe for the probe, with overlapped I/O and time-outs.
#include "probe_pipe.h"

static int FinishIo(ProbePipe* pipe, BOOL started, DWORD timeoutMs, DWORD* count) {
  if (!started && GetLastError() != ERROR_IO_PENDING) return 0;
  if (WaitForSingleObject(pipe->overlapped.hEvent, timeoutMs) != WAIT_OBJECT_0) {
    CancelIo(pipe->pipe);
    GetOverlappedResult(pipe->pipe, &pipe->overlapped, count, TRUE);
    return 0;
  }
  return GetOverlappedResult(pipe->pipe, &pipe->overlapped, count, FALSE) ? 1 : 0;
}

int ConnectProbePipe(ProbePipe* pipe, const wchar_t* name, DWORD timeoutMs, LARGE_INTEGER* connectedAt) {
  pipe->pipe = INVALID_HANDLE_VALUE;
  ZeroMemory(&pipe->overlapped, sizeof pipe->overlapped);
  pipe->overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (pipe->overlapped.hEvent == nullptr) return 0;
  const DWORD start = GetTickCount();
  for (;;) {
    pipe->pipe = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0 /* share */, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe->pipe != INVALID_HANDLE_VALUE) {
      QueryPerformanceCounter(connectedAt);
      return 1;
    }
    if (GetTickCount() - start > timeoutMs) return 0;
    Sleep(1);
  }
}

int WriteProbePipe(ProbePipe* pipe, const void* bytes, DWORD size, DWORD timeoutMs) {
  DWORD count = 0;
  ResetEvent(pipe->overlapped.hEvent);
  const BOOL started = WriteFile(pipe->pipe, bytes, size, nullptr, &pipe->overlapped);
  return FinishIo(pipe, started, timeoutMs, &count) && count == size;
}

int ReadProbePipe(ProbePipe* pipe, void* bytes, DWORD size, int anyLength, DWORD timeoutMs, DWORD* got) {
  BYTE* at = static_cast<BYTE*>(bytes);
  *got = 0;
  while (*got < size) {
    DWORD count = 0;
    ResetEvent(pipe->overlapped.hEvent);
    const BOOL started = ReadFile(pipe->pipe, at + *got, size - *got, nullptr, &pipe->overlapped);
    if (!FinishIo(pipe, started, timeoutMs, &count) || count == 0) return 0;
    *got += count;
    if (anyLength) break;
  }
  return 1;
}

void CloseProbePipe(ProbePipe* pipe) {
  if (pipe->pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe->pipe);
  pipe->pipe = INVALID_HANDLE_VALUE;
  if (pipe->overlapped.hEvent != nullptr) CloseHandle(pipe->overlapped.hEvent);
  pipe->overlapped.hEvent = nullptr;
}
