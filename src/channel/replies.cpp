// Builds the reply to the pending request and writes it while a client is connected.
#include "channel/replies.h"

#include <string.h>

#include "channel/pipe_endpoint.h"
#include "channel/reply_builder.h"
#include "common/diag.h"

// Copies the built reply into the write buffer and writes it. A reply that falls due while no
// client is connected is dropped, and the write buffer keeps what it held. A write that finds
// the client gone (it went while the method's dialog held the worker, which saw nothing of it)
// leaves the pipe listening again and the reply held for the client that comes next: the
// service connects again and expects its answer there.
static void WriteBuiltReply(TrayRuntime* runtime, const uint8_t* reply, uint32_t length,
                            const wchar_t* lineBeforeWrite) {
  if (!runtime->connected) return;
  if (lineBeforeWrite != nullptr) DiagLine(lineBeforeWrite);
  runtime->writeCount = length;
  memcpy(runtime->writeBuffer, reply, length);
  runtime->replyHeld = !WriteReply(runtime);
}

int SendFailureReply(PendingRequest* request, TrayRuntime* runtime) {
  uint8_t reply[PIPE_BUFFER_SIZE];
  uint32_t length = 0;
  BuildFailureReply(&request->header, reply, &length);
  WriteBuiltReply(runtime, reply, length, nullptr);
  return 1;
}

int SendIdentityReply(PendingRequest* request, TrayRuntime* runtime) {
  uint8_t reply[PIPE_BUFFER_SIZE];
  uint32_t length = 0;
  if (!BuildIdentityReply(&request->header, request->userDataOut, request->userDataOutSize,
                          request->identity, request->identityLength, reply, &length)) {
    return 0;
  }
  WriteBuiltReply(runtime, reply, length, L"<Tray> About to send data back to miru");
  return 1;
}

int SendInteractiveUiReply(PendingRequest* request, TrayRuntime* runtime) {
  uint8_t reply[PIPE_BUFFER_SIZE];
  uint32_t length = 0;
  if (!BuildInteractiveUiReply(&request->header, request->uiDataOut, request->uiDataOutSize, reply,
                               &length)) {
    return 0;
  }
  WriteBuiltReply(runtime, reply, length, nullptr);
  return 1;
}
