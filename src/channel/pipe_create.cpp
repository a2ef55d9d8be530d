// Creates the service pipe, with a fallback for systems that do not know remote-client refusal.
#include "channel/pipe_create.h"

#include "channel/message_format.h"
#include "worker/event_names.h"

#ifndef PIPE_REJECT_REMOTE_CLIENTS
// Build headers may lack this flag; whether the running system accepts it shows only when the pipe
// is created.
#define PIPE_REJECT_REMOTE_CLIENTS 0x00000008
#endif

// Both attempts go through this pointer, so a replacement function sees the fallback call too.
static CreateNamedPipeFunction createNamedPipe = CreateNamedPipeW;

static HANDLE CreateWithMode(SECURITY_ATTRIBUTES* attributes, DWORD pipeMode) {
  return createNamedPipe(PIPE_NAME,
                         PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                         pipeMode, PIPE_UNLIMITED_INSTANCES, PIPE_BUFFER_SIZE /* out */,
                         PIPE_BUFFER_SIZE /* in */, 0 /* default time-out */, attributes);
}

HANDLE CreateServicePipe(SECURITY_ATTRIBUTES* attributes) {
  const DWORD byteMode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT;
  HANDLE pipe = CreateWithMode(attributes, byteMode | PIPE_REJECT_REMOTE_CLIENTS);
  // Only this error drops the flag. Any other, such as ERROR_ACCESS_DENIED when the pipe name
  // already has an instance, goes back to the caller without a second try, its last error intact.
  if (pipe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER) {
    pipe = CreateWithMode(attributes, byteMode);
  }
  return pipe;
}

void PipeCreateSetFunction(CreateNamedPipeFunction function) {
  createNamedPipe = function != nullptr ? function : CreateNamedPipeW;
}
