// Client end of a named pipe for our tools: the client library's overlapped I/O with time-outs.
#include "tool_pipe.h"

namespace {

int ToolResult(VcResult result) {
  return result == VC_OK                ? TOOL_IO_DONE
         : result == VC_ERROR_TIMEOUT   ? TOOL_IO_TIMEOUT
         : result == VC_ERROR_CLOSED    ? TOOL_IO_CLOSED
                                        : TOOL_IO_FAILED;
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
  const VcResult result = VcPipeWrite(pipe, static_cast<const uint8_t*>(bytes), size, timeoutMs, lastError);
  *written = result == VC_OK ? size : 0;
  return ToolResult(result);
}

int ToolPipeRead(ToolPipe* pipe, void* into, DWORD want, DWORD timeoutMs, DWORD* got, DWORD* lastError) {
  uint32_t count = 0;
  const VcResult result = VcPipeRead(pipe, static_cast<uint8_t*>(into), want, timeoutMs, &count, lastError);
  *got = count;
  return ToolResult(result);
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
  // A wait that timed out inside a reply goes on, on the next call, from the bytes it left in
  // this buffer; the tool reads one pipe at a time.
  static uint8_t buffer[VC_MESSAGE_MAX];
  uint32_t received = 0;
  const VcResult result = VcPipeReceiveReply(pipe, buffer, sizeof buffer, &received, timeoutMs, lastError);
  bytes->assign(buffer, buffer + received);
  return result == VC_OK                ? TOOL_REPLY_WHOLE
         : result == VC_ERROR_TIMEOUT   ? TOOL_REPLY_TIMEOUT
         : result == VC_ERROR_CLOSED    ? TOOL_REPLY_CLOSED
                                        : TOOL_REPLY_FAILED;
}
