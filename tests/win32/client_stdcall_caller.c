/* Calls into the client library from C compiled with __stdcall as its default (-mrtd, /Gz):
 * the header's calls must stay __cdecl, or this does not link (or unbalances the stack). */
#include <string.h>

#include "veskel_client.h"
#include "veskel_client_win32.h"

int __cdecl ClientCallsFromStdcallCode(void) {
  uint8_t bytes[VC_HEADER_SIZE] = {0};
  VcReply reply;
  VcPipe pipe;
  wchar_t identity[4];
  int ok = 1;
  bytes[1] = VC_HEADER_SIZE; /* a failure reply: the header alone */
  ok &= VcParseReply(bytes, sizeof bytes, &reply) == VC_OK && reply.kind == VC_REPLY_FAILURE;
  ok &= VcCopyIdentity(&reply, identity, 4) == VC_ERROR_ARGUMENT;
  ok &= strcmp(VcResultText(VC_OK), "ok") == 0;
  VcPipeInit(&pipe);
  VcPipeClose(&pipe);
  ok &= pipe.handle == INVALID_HANDLE_VALUE;
  return ok;
}
