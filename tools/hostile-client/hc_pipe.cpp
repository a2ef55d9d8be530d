// Client end of the service pipe for the hostile client.
#include "hc_pipe.h"

// Each call hands over to the shared ToolPipe functions with the service pipe's name and a 5 ms
// retry pause filled in, and narrows the write, reply and close results to 1 or 0.
void HcPipeInit(HcPipe* pipe) {
  ToolPipeInit(pipe);
}

int HcPipeConnect(HcPipe* pipe, DWORD timeoutMs, DWORD* lastError) {
  return ToolPipeConnect(pipe, TOOL_SERVICE_PIPE_NAME, timeoutMs, 5 /* pauseMs */, lastError);
}

void HcPipeClose(HcPipe* pipe) {
  ToolPipeClose(pipe);
}

void HcPipeRelease(HcPipe* pipe) {
  ToolPipeRelease(pipe);
}

int HcPipeWrite(HcPipe* pipe, const std::vector<uint8_t>& bytes, DWORD timeoutMs, DWORD* lastError) {
  DWORD written = 0;
  const int result = ToolPipeWrite(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), timeoutMs, &written, lastError);
  // A write that completes with fewer bytes than the batch also counts as failed.
  return result == TOOL_IO_DONE && written == bytes.size();
}

long HcPipePeek(HcPipe* pipe, DWORD* lastError) {
  return ToolPipePeek(pipe, lastError);
}

int HcPipeReadReply(HcPipe* pipe, DWORD timeoutMs, std::vector<uint8_t>* bytes, DWORD* lastError) {
  return ToolPipeReadReply(pipe, timeoutMs, bytes, lastError) == TOOL_REPLY_WHOLE;
}

int HcPipeWaitClosed(HcPipe* pipe, DWORD timeoutMs) {
  uint8_t byte = 0;
  DWORD got = 0;
  DWORD lastError = 0;
  // A time-out or an arriving byte gives 0, and that byte is then consumed.
  return ToolPipeRead(pipe, &byte, 1, timeoutMs, &got, &lastError) == TOOL_IO_CLOSED;
}
