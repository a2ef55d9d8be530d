/* One round trip from a LocalSystem service: VcAsk starts the program in the session of the
 * active user (the console's, else a Remote Desktop session) with the title this release's
 * program expects, sends an identity request, waits for the reply for as long as the user
 * takes (or until the service stops), and leaves nothing running. An earlier run of the
 * program that still holds the pipe (after a crash of the service) is ended, and asked once
 * more. Link with veskel_client, wtsapi32, userenv, psapi and advapi32. */
#include <windows.h>
#include <stdio.h>

#include "veskel_client.h"
#include "veskel_client_win32.h"

/* Asks the user for an identity: 1 when one came (then in `identity`). Set `stopEvent` from
 * the service's control handler to give up at once. */
int AskIdentity(const wchar_t* exePath, HANDLE stopEvent, const uint8_t* connData, uint32_t connSize,
                wchar_t* identity, size_t identityUnits) {
  VcRequestFields fields = {0};
  VcAskOptions options = {0};
  VcProcess earlier = {NULL, 0};
  VcReply reply = {0};
  uint8_t request[VC_MESSAGE_MAX], bytes[VC_MESSAGE_MAX];
  uint32_t length = 0;
  DWORD lastError = 0;
  VcResult result;

  fields.opaqueA = GetTickCount(); /* our own tag, echoed */
  fields.eapType = VC_EAP_TYPE_PEAP;
  fields.connectionName = "Office";
  fields.data = connData;
  fields.dataSize = connSize;
  options.cancelEvent = stopEvent; /* no deadline: the user's dialog takes as long as the user does */
  options.earlierRun = &earlier;
  result = VcBuildIdentityRequest(&fields, request, sizeof request, &length);
  if (result == VC_OK)
    result = VcAsk(exePath, VC_SESSION_ACTIVE_USER, &options, request, length, bytes, sizeof bytes, &reply, &lastError);
  /* Our own program, left over from an earlier round trip: end it and ask again. */
  if (result == VC_ERROR_EARLIER_RUN && VcProcessEnd(&earlier, 5000, &lastError) == VC_OK)
    result = VcAsk(exePath, VC_SESSION_ACTIVE_USER, &options, request, length, bytes, sizeof bytes, &reply, &lastError);
  VcProcessClose(&earlier); /* the earlier run's handle, if a second one was handed back */
  if (result == VC_OK && reply.kind == VC_REPLY_IDENTITY) {
    /* reply.userData: reply.userDataSize bytes for the EAP method */
    return VcCopyIdentity(&reply, identity, identityUnits) == VC_OK;
  }
  if (result == VC_ERROR_MALFORMED_REPLY) {
    fprintf(stderr, "malformed reply: %s\n", VcMalformedText(reply.malformed));
  } else if (result == VC_ERROR_SYSTEM) {
    fprintf(stderr, "%s (system error %lu)\n", VcResultText(result), (unsigned long)lastError);
  } else if (result != VC_OK) {
    fprintf(stderr, "%s\n", VcResultText(result));
  } /* else a failure reply: the user cancelled, the method failed or the request expired */
  return 0;
}
