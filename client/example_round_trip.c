/* A complete service-side round trip on the client library: start the program in the user's
 * session, connect, send an identity request, read and parse the reply, decide. The same code
 * stands in docs/protocol.md; the win32 build compiles it so that it stays right. */
#include <windows.h>
#include <stdio.h>

#include "veskel_client.h"
#include "veskel_client_win32.h"

/* Asks the user of session `token` for an identity: 1 when one came. */
int AskIdentity(HANDLE token, wchar_t* exePath, const uint8_t* connData, uint32_t connSize) {
  static const uint8_t ssid[] = {'L', 'a', 'b'};
  STARTUPINFOW startup;
  PROCESS_INFORMATION process = {0};
  VcPipe pipe;
  VcReply reply = {0};
  uint8_t request[VC_MESSAGE_MAX], bytes[VC_MESSAGE_MAX];
  uint32_t requestLength = 0, received = 0;
  DWORD lastError = 0;
  int ok = 0;
  VcResult result;
  VcRequestFields fields = {0};
  fields.opaqueA = GetTickCount(); /* our own tag, echoed */
  fields.eapType = VC_EAP_TYPE_PEAP;
  fields.connectionName = "Office";
  fields.ssid = ssid;
  fields.ssidLength = sizeof ssid;
  fields.data = connData;
  fields.dataSize = connSize;

  VcPipeInit(&pipe);
  VcFillStartupInfo(&startup, L"Veskel Credential Helper"); /* the build's PRODUCT_DISPLAY_NAME */
  if (!CreateProcessAsUserW(token, exePath, NULL, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
    return 0;
  result = VcBuildIdentityRequest(&fields, request, sizeof request, &requestLength);
  if (result == VC_OK) result = VcPipeOpen(&pipe, 10000, &lastError);
  if (result == VC_OK) result = VcPipeWrite(&pipe, request, requestLength, 5000, &lastError);
  /* The user has up to 180 s to click and answer; the program expires the request then. */
  if (result == VC_OK) result = VcPipeReadReply(&pipe, bytes, sizeof bytes, &received, 190000, &lastError);
  if (result == VC_OK) result = VcParseReply(bytes, received, &reply);
  if (result == VC_OK) result = VcCheckReplyAnswers(&reply, request, requestLength);
  if (result == VC_OK && reply.kind == VC_REPLY_IDENTITY) {
    /* reply.userData: reply.userDataSize bytes for the EAP method; reply.identity: UTF-16LE */
    ok = 1;
  } else if (result == VC_ERROR_MALFORMED_REPLY) {
    fprintf(stderr, "malformed reply: %s\n", VcMalformedText(reply.malformed));
  } else if (result != VC_OK) {
    fprintf(stderr, "%s (system error %lu)\n", VcResultText(result), (unsigned long)lastError);
  } /* else a failure reply: the user cancelled or the method failed */
  VcPipeClose(&pipe);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return ok;
}
