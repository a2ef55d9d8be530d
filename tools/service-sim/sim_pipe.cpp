// Client end of the service pipe: connect with retries, batch writes, reply reads with a time-out.
#include "sim_pipe.h"

#include "sim_bytes.h"

void SimPipeInit(SimPipe* pipe) {
  ToolPipeInit(pipe);
}

int SimPipeConnect(SimPipe* pipe, DWORD timeoutMs, DWORD* elapsedMs, std::string* error) {
  const DWORD start = GetTickCount();
  DWORD lastError = 0;
  if (!ToolPipeConnect(pipe, TOOL_SERVICE_PIPE_NAME, timeoutMs, 20 /* pauseMs */, &lastError)) {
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
  ToolPipeClose(pipe);
}

int SimPipeWrite(SimPipe* pipe, const std::vector<uint8_t>& bytes, DWORD timeoutMs, std::string* error) {
  if (pipe->handle == INVALID_HANDLE_VALUE) {
    *error = "not connected (use connect first)";
    return 0;
  }
  DWORD written = 0;
  DWORD lastError = 0;
  const int result = ToolPipeWrite(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), timeoutMs, &written, &lastError);
  if (result == TOOL_IO_TIMEOUT) {
    *error = SimFormat("write not taken within %lu ms", static_cast<unsigned long>(timeoutMs));
    return 0;
  }
  if (result == TOOL_IO_FAILED || result == TOOL_IO_CLOSED) {
    *error = SimFormat("write failed (error %lu)", static_cast<unsigned long>(lastError));
    return 0;
  }
  if (result != TOOL_IO_DONE || written != bytes.size()) {
    *error = SimFormat("write failed (error %lu, %lu of %lu bytes)", static_cast<unsigned long>(lastError),
                       static_cast<unsigned long>(written), static_cast<unsigned long>(bytes.size()));
    return 0;
  }
  return 1;
}

int SimPipeReadReply(SimPipe* pipe, DWORD timeoutMs, std::vector<uint8_t>* bytes, std::string* error) {
  bytes->clear();
  if (pipe->handle == INVALID_HANDLE_VALUE) {
    *error = "not connected (use connect first)";
    return READ_FAILED;
  }
  DWORD lastError = 0;
  switch (ToolPipeReadReply(pipe, timeoutMs, bytes, &lastError)) {
    case TOOL_REPLY_WHOLE:
      return READ_REPLY;
    case TOOL_REPLY_TIMEOUT:
      return READ_TIMEOUT;
    case TOOL_REPLY_CLOSED:
      return bytes->empty() ? READ_CLOSED : READ_SHORT;
    default:
      *error = SimFormat("read failed (error %lu)", static_cast<unsigned long>(lastError));
      return READ_FAILED;
  }
}
