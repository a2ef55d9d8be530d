// The whole round trip in one call, and the check of the pipe's server against the program
// that was started.
#include "veskel_client_win32.h"

#include "vc_io.h"
#include "vc_server.h"

namespace {

// After a pipe that broke, the program's end follows at once when it ended: told apart from
// a program that closed the pipe and lives on.
VcResult ClosedOrEnded(HANDLE process) {
  const DWORD kSettleMs = 1000;
  return WaitForSingleObject(process, kSettleMs) == WAIT_OBJECT_0 ? VC_ERROR_PROGRAM_ENDED : VC_ERROR_CLOSED;
}

VcResult CheckServer(VcPipe* pipe, HANDLE started, DWORD startedId, VcProcess* earlierRun, DWORD* lastError) {
  if (pipe == nullptr || lastError == nullptr || pipe->handle == INVALID_HANDLE_VALUE) return VC_ERROR_ARGUMENT;
  *lastError = 0;
  if (earlierRun != nullptr) {
    earlierRun->handle = nullptr;
    earlierRun->id = 0;
  }
  const VcResult result = vc_internal::TellServer(pipe->handle, started, startedId, earlierRun, lastError);
  // Not a byte goes to a server we cannot vouch for.
  if (result != VC_OK) vc_internal::CloseEnd(pipe);
  return result;
}

}  // namespace

extern "C" VcResult VC_CALL VcPipeCheckServer(VcPipe* pipe, DWORD processId, DWORD* lastError) {
  return CheckServer(pipe, nullptr, processId, nullptr, lastError);
}

extern "C" VcResult VC_CALL VcPipeCheckServerOf(VcPipe* pipe, const VcProcess* started, VcProcess* earlierRun,
                                                DWORD* lastError) {
  if (started == nullptr || started->handle == nullptr) return VC_ERROR_ARGUMENT;
  return CheckServer(pipe, started->handle, started->id, earlierRun, lastError);
}

extern "C" VcResult VC_CALL VcRoundTrip(const VcRoundTripOptions* options, const uint8_t* request,
                                        uint32_t requestSize, uint8_t* buffer, size_t bufferSize, uint32_t* received,
                                        VcReply* reply, DWORD* lastError) {
  if (options == nullptr || options->process == nullptr || options->processId == 0 || request == nullptr ||
      requestSize < VC_HEADER_SIZE || requestSize > VC_MESSAGE_MAX || buffer == nullptr ||
      bufferSize < VC_MESSAGE_MAX || received == nullptr || reply == nullptr || lastError == nullptr) {
    return VC_ERROR_ARGUMENT;
  }
  *received = 0;
  *lastError = 0;
  ZeroMemory(reply, sizeof *reply);
  if (options->earlierRun != nullptr) {
    options->earlierRun->handle = nullptr;
    options->earlierRun->id = 0;
  }
  const vc_internal::Waits waits = {options->process, options->cancelEvent, GetTickCount(),
                                    options->deadlineMs == 0 ? INFINITE : options->deadlineMs};
  const wchar_t* name = options->pipeName != nullptr ? options->pipeName : VC_PIPE_NAME;
  VcPipe pipe;
  VcPipeInit(&pipe);
  // A service already stopping sends nothing.
  VcResult result = options->cancelEvent != nullptr && WaitForSingleObject(options->cancelEvent, 0) == WAIT_OBJECT_0
                        ? VC_ERROR_CANCELLED
                        : VC_OK;
  if (result == VC_OK) {
    result = vc_internal::OpenRetrying(&pipe, name, &waits, vc_internal::kOpenPauseMs, lastError);
    // Ended before it listened: why, before the answer.
    if (result == VC_ERROR_PROGRAM_ENDED) {
      result = vc_internal::WhyEndedAtStart(name, options->process, options->processId, options->earlierRun,
                                            lastError);
    }
  }
  if (result == VC_OK) {
    result = CheckServer(&pipe, options->process, options->processId, options->earlierRun, lastError);
  }
  if (result == VC_OK) result = vc_internal::WriteAll(&pipe, request, requestSize, &waits, lastError);
  if (result == VC_OK) result = vc_internal::ReceiveReply(&pipe, buffer, received, &waits, lastError);
  VcPipeClose(&pipe);
  if (result == VC_ERROR_CLOSED) result = ClosedOrEnded(options->process);
  if (result == VC_OK) result = VcParseReply(buffer, *received, reply);
  if (result == VC_OK) result = VcCheckReplyAnswers(reply, request, requestSize);
  // A system error is the only result that a system call's error explains.
  if (result != VC_ERROR_SYSTEM) *lastError = 0;
  return result;
}
