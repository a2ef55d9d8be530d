// The whole round trip in one call, and the check of the pipe's server against the program
// that was started.
#include "veskel_client_win32.h"

#include "vc_io.h"
#include "vc_system.h"

namespace {

typedef BOOL(WINAPI* ServerProcessIdCall)(HANDLE, PULONG);

// After a pipe that broke, the program's end follows at once when it ended: told apart from
// a program that closed the pipe and lives on.
VcResult ClosedOrEnded(HANDLE process) {
  const DWORD kSettleMs = 1000;
  return WaitForSingleObject(process, kSettleMs) == WAIT_OBJECT_0 ? VC_ERROR_PROGRAM_ENDED : VC_ERROR_CLOSED;
}

}  // namespace

extern "C" VcResult VC_CALL VcPipeCheckServer(VcPipe* pipe, DWORD processId, DWORD* lastError) {
  if (pipe == nullptr || lastError == nullptr || pipe->handle == INVALID_HANDLE_VALUE) return VC_ERROR_ARGUMENT;
  *lastError = 0;
  VcResult result = VC_OK;
  // Windows Vista and later; on XP the server cannot be named, and the pipe is used unchecked.
  const ServerProcessIdCall serverProcessId = reinterpret_cast<ServerProcessIdCall>(
      reinterpret_cast<void (*)()>(vc_internal::systemCalls.getProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                                                          "GetNamedPipeServerProcessId")));
  ULONG server = 0;
  if (serverProcessId == nullptr) {
    result = VC_OK;
  } else if (!serverProcessId(pipe->handle, &server)) {
    *lastError = GetLastError();
    result = VC_ERROR_SYSTEM;
  } else if (server != processId) {
    result = VC_ERROR_WRONG_SERVER;
  }
  // Not a byte goes to a server we cannot vouch for.
  if (result != VC_OK) vc_internal::CloseEnd(pipe);
  return result;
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
  const vc_internal::Waits waits = {options->process, options->cancelEvent, GetTickCount(),
                                    options->deadlineMs == 0 ? INFINITE : options->deadlineMs};
  const wchar_t* name = options->pipeName != nullptr ? options->pipeName : VC_PIPE_NAME;
  VcPipe pipe;
  VcPipeInit(&pipe);
  // A service already stopping sends nothing.
  VcResult result = options->cancelEvent != nullptr && WaitForSingleObject(options->cancelEvent, 0) == WAIT_OBJECT_0
                        ? VC_ERROR_CANCELLED
                        : VC_OK;
  if (result == VC_OK) result = vc_internal::OpenRetrying(&pipe, name, &waits, vc_internal::kOpenPauseMs, lastError);
  if (result == VC_OK) result = VcPipeCheckServer(&pipe, options->processId, lastError);
  if (result == VC_OK) result = vc_internal::WriteAll(&pipe, request, requestSize, &waits, lastError);
  if (result == VC_OK) result = vc_internal::ReceiveReply(&pipe, buffer, received, &waits, lastError);
  VcPipeClose(&pipe);
  if (result == VC_ERROR_CLOSED) result = ClosedOrEnded(options->process);
  if (result == VC_OK) result = VcParseReply(buffer, *received, reply);
  if (result == VC_OK) result = VcCheckReplyAnswers(reply, request, requestSize);
  return result;
}
