// Client end of the service pipe, on the client library: connect with retries, batch writes,
// reply reads with a time-out.
#include "sim_pipe.h"

#include "sim_bytes.h"
#include "tool_pipe.h"

void SimPipeInit(SimPipe* pipe) {
  VcPipeInit(pipe);
}

int SimPipeConnect(SimPipe* pipe, DWORD timeoutMs, DWORD* elapsedMs, std::string* error) {
  const DWORD start = GetTickCount();
  DWORD lastError = 0;
  if (VcPipeOpen(pipe, timeoutMs, &lastError) != VC_OK) {
    *error = pipe->event == nullptr
                 ? std::string("cannot create an event")
                 : SimFormat("cannot connect to the pipe within %lu ms (last error %lu)",
                             static_cast<unsigned long>(timeoutMs), static_cast<unsigned long>(lastError));
    return 0;
  }
  *elapsedMs = GetTickCount() - start;
  return 1;
}

void SimPipeClose(SimPipe* pipe) {
  ToolPipeClose(pipe);  // our end only: the event stays for a next connect
}

int SimPipeWrite(SimPipe* pipe, const std::vector<uint8_t>& bytes, DWORD timeoutMs, std::string* error) {
  if (pipe->handle == INVALID_HANDLE_VALUE) {
    *error = "not connected (use connect first)";
    return 0;
  }
  DWORD lastError = 0;
  const VcResult result = VcPipeWrite(pipe, bytes.data(), static_cast<uint32_t>(bytes.size()), timeoutMs, &lastError);
  if (result == VC_ERROR_TIMEOUT) {
    *error = SimFormat("write not taken within %lu ms", static_cast<unsigned long>(timeoutMs));
  } else if (result != VC_OK) {
    *error = SimFormat("write failed (error %lu)", static_cast<unsigned long>(lastError));
  }
  return result == VC_OK;
}

int SimPipeReadReply(SimPipe* pipe, DWORD timeoutMs, int closeOnTimeout, std::vector<uint8_t>* bytes,
                     std::string* error) {
  bytes->clear();
  if (pipe->handle == INVALID_HANDLE_VALUE) {
    *error = "not connected (use connect first)";
    return READ_FAILED;
  }
  // A wait that timed out inside a reply goes on, on the next call, from the bytes it left in
  // this buffer; the tool reads one pipe at a time.
  static uint8_t buffer[VC_MESSAGE_MAX];
  uint32_t received = 0;
  DWORD lastError = 0;
  const VcResult result = closeOnTimeout
                              ? VcPipeReadReply(pipe, buffer, sizeof buffer, &received, timeoutMs, &lastError)
                              : VcPipeReceiveReply(pipe, buffer, sizeof buffer, &received, timeoutMs, &lastError);
  bytes->assign(buffer, buffer + received);
  switch (result) {
    case VC_OK:
      return READ_REPLY;
    case VC_ERROR_TIMEOUT:
      return READ_TIMEOUT;
    case VC_ERROR_CLOSED:
      return bytes->empty() ? READ_CLOSED : READ_SHORT;
    default:
      *error = SimFormat("read failed (error %lu)", static_cast<unsigned long>(lastError));
      return READ_FAILED;
  }
}
