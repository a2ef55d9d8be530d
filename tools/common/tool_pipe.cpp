// Client end of a named pipe for our tools: overlapped I/O with time-outs.
#include "tool_pipe.h"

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
  VcPipeInit(pipe);
}

int ToolPipeConnect(ToolPipe* pipe, const wchar_t* name, DWORD timeoutMs, DWORD pauseMs, DWORD* lastError) {
  return VcPipeOpenNamed(pipe, name, timeoutMs, pauseMs, lastError) == VC_OK;
}

void ToolPipeClose(ToolPipe* pipe) {
  if (pipe->handle != INVALID_HANDLE_VALUE) CloseHandle(pipe->handle);
  pipe->handle = INVALID_HANDLE_VALUE;
}

void ToolPipeRelease(ToolPipe* pipe) {
  VcPipeClose(pipe);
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
  uint8_t buffer[VC_MESSAGE_MAX];
  uint32_t received = 0;
  const VcResult result = VcPipeReceiveReply(pipe, buffer, sizeof buffer, &received, timeoutMs, lastError);
  bytes->assign(buffer, buffer + received);
  return result == VC_OK                ? TOOL_REPLY_WHOLE
         : result == VC_ERROR_TIMEOUT   ? TOOL_REPLY_TIMEOUT
         : result == VC_ERROR_CLOSED    ? TOOL_REPLY_CLOSED
                                        : TOOL_REPLY_FAILED;
}
