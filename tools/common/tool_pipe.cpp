// Client end of a named pipe for our tools: overlapped I/O with time-outs.
#include "tool_pipe.h"

#include "channel/message_format.h"

namespace {

int IsClosedError(DWORD error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA ||
         error == ERROR_HANDLE_EOF;
}

// Finishes a ReadFile or WriteFile that returned `started`, waiting up to `timeoutMs`.
int FinishIo(ToolPipe* pipe, OVERLAPPED* overlapped, BOOL started, DWORD timeoutMs, DWORD* count, DWORD* lastError) {
  if (!started) {
    *lastError = GetLastError();
    if (IsClosedError(*lastError)) return TOOL_IO_CLOSED;
    if (*lastError != ERROR_IO_PENDING) return TOOL_IO_FAILED;
    if (WaitForSingleObject(pipe->event, timeoutMs) != WAIT_OBJECT_0) {
      CancelIo(pipe->handle);
      // It was pending, so waiting for its end (cancelled or just done) cannot hang.
      GetOverlappedResult(pipe->handle, overlapped, count, TRUE /* bWait */);
      *lastError = WAIT_TIMEOUT;
      return TOOL_IO_TIMEOUT;
    }
  }
  if (!GetOverlappedResult(pipe->handle, overlapped, count, FALSE /* bWait */)) {
    *lastError = GetLastError();
    return IsClosedError(*lastError) ? TOOL_IO_CLOSED : TOOL_IO_FAILED_LATE;
  }
  *lastError = 0;
  return TOOL_IO_DONE;
}

}  // namespace

void ToolPipeInit(ToolPipe* pipe) {
  pipe->handle = INVALID_HANDLE_VALUE;
  pipe->event = nullptr;
}

int ToolPipeConnect(ToolPipe* pipe, const wchar_t* name, DWORD timeoutMs, DWORD pauseMs, DWORD* lastError) {
  const DWORD start = GetTickCount();
  if (pipe->event == nullptr) pipe->event = CreateEventW(nullptr, TRUE /* bManualReset */, FALSE, nullptr);
  if (pipe->event == nullptr) {
    *lastError = GetLastError();
    return 0;
  }
  for (;;) {
    pipe->handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0 /* dwShareMode */, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe->handle != INVALID_HANDLE_VALUE) return 1;
    *lastError = GetLastError();
    const DWORD spent = GetTickCount() - start;
    if (spent >= timeoutMs) return 0;
    // Before the pipe exists WaitNamedPipeW fails at once, so pause and retry; while the one
    // instance is taken, wait for it.
    if (*lastError != ERROR_PIPE_BUSY || !WaitNamedPipeW(name, timeoutMs - spent)) Sleep(pauseMs);
  }
}

void ToolPipeClose(ToolPipe* pipe) {
  if (pipe->handle != INVALID_HANDLE_VALUE) CloseHandle(pipe->handle);
  pipe->handle = INVALID_HANDLE_VALUE;
}

void ToolPipeRelease(ToolPipe* pipe) {
  ToolPipeClose(pipe);
  if (pipe->event != nullptr) CloseHandle(pipe->event);
  pipe->event = nullptr;
}

int ToolPipeWrite(ToolPipe* pipe, const void* bytes, DWORD size, DWORD timeoutMs, DWORD* written, DWORD* lastError) {
  OVERLAPPED overlapped;
  ZeroMemory(&overlapped, sizeof overlapped);
  overlapped.hEvent = pipe->event;
  *written = 0;
  const BOOL started = WriteFile(pipe->handle, bytes, size, nullptr, &overlapped);
  return FinishIo(pipe, &overlapped, started, timeoutMs, written, lastError);
}

int ToolPipeRead(ToolPipe* pipe, void* into, DWORD want, DWORD timeoutMs, DWORD* got, DWORD* lastError) {
  OVERLAPPED overlapped;
  ZeroMemory(&overlapped, sizeof overlapped);
  overlapped.hEvent = pipe->event;
  *got = 0;
  const BOOL started = ReadFile(pipe->handle, into, want, nullptr, &overlapped);
  const int result = FinishIo(pipe, &overlapped, started, timeoutMs, got, lastError);
  return result == TOOL_IO_TIMEOUT && *got > 0 ? TOOL_IO_DONE : result;
}

long ToolPipePeek(ToolPipe* pipe, DWORD* lastError) {
  DWORD available = 0;
  if (!PeekNamedPipe(pipe->handle, nullptr, 0, nullptr /* lpBytesRead */, &available,
                     nullptr /* lpBytesLeftThisMessage */)) {
    *lastError = GetLastError();
    return -1;
  }
  return static_cast<long>(available);
}

int ToolPipeReadReply(ToolPipe* pipe, DWORD timeoutMs, std::vector<uint8_t>* bytes, DWORD* lastError) {
  uint8_t buffer[PIPE_BUFFER_SIZE];
  const DWORD start = GetTickCount();
  DWORD have = 0;
  DWORD need = HEADER_SIZE;
  int result = TOOL_REPLY_WHOLE;
  while (have < need && result == TOOL_REPLY_WHOLE) {
    const DWORD spent = GetTickCount() - start;
    DWORD got = 0;
    const int io = spent >= timeoutMs ? TOOL_IO_TIMEOUT
                                      : ToolPipeRead(pipe, buffer + have, need - have, timeoutMs - spent, &got, lastError);
    if (io == TOOL_IO_DONE) {
      have += got;
      if (need == HEADER_SIZE && have >= HEADER_SIZE) {
        // The rest of the reply, as its header frames it; never past one pipe buffer.
        const uint32_t total = LoadLe32(buffer + 1);
        need = total < HEADER_SIZE ? HEADER_SIZE : total > PIPE_BUFFER_SIZE ? PIPE_BUFFER_SIZE : total;
      }
    } else {
      result = io == TOOL_IO_TIMEOUT ? TOOL_REPLY_TIMEOUT : io == TOOL_IO_CLOSED ? TOOL_REPLY_CLOSED : TOOL_REPLY_FAILED;
    }
  }
  bytes->assign(buffer, buffer + have);
  return result;
}
