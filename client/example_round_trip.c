/* One round trip from a LocalSystem service: start the program in the user's session with the
 * title this release's program expects, send an identity request, wait for the reply for as
 * long as the user takes (or until the service stops), decide, and end the program on every
 * path. Link with veskel_client, wtsapi32, userenv and advapi32. */
#include <windows.h>
#include <stdio.h>

#include "veskel_client.h"
#include "veskel_client_win32.h"

/* Asks the user at the console for an identity: 1 when one came (then in `identity`). Set
 * `stopEvent` from the service's control handler to give up at once. */
int AskIdentity(const wchar_t* exePath, HANDLE stopEvent, const uint8_t* connData, uint32_t connSize,
                wchar_t* identity, size_t identityUnits) {
  static const uint8_t ssid[] = {'L', 'a', 'b'};
  VcRequestFields fields = {0};
  VcRoundTripOptions options = {0};
  VcProcess program = {NULL, 0};
  VcReply reply = {0};
  uint8_t request[VC_MESSAGE_MAX], bytes[VC_MESSAGE_MAX];
  uint32_t requestLength = 0, received = 0;
  DWORD lastError = 0;
  int ok = 0;
  VcResult result;

  fields.opaqueA = GetTickCount(); /* our own tag, echoed */
  fields.eapType = VC_EAP_TYPE_PEAP;
  fields.connectionName = "Office";
  fields.ssid = ssid;
  fields.ssidLength = sizeof ssid;
  fields.data = connData;
  fields.dataSize = connSize;
  result = VcBuildIdentityRequest(&fields, request, sizeof request, &requestLength);
  if (result == VC_OK)
    result = VcLaunchInSession(exePath, VC_PROGRAM_TITLE, VC_SESSION_ACTIVE_CONSOLE, &program, &lastError);
  options.process = program.handle;
  options.processId = program.id; /* the pipe's server must be this process */
  options.cancelEvent = stopEvent;
  /* No deadline: once the user has clicked, the dialog takes as long as the user does. */
  if (result == VC_OK)
    result = VcRoundTrip(&options, request, requestLength, bytes, sizeof bytes, &received, &reply, &lastError);
  if (result == VC_OK && reply.kind == VC_REPLY_IDENTITY) {
    /* reply.userData: reply.userDataSize bytes for the EAP method */
    ok = VcCopyIdentity(&reply, identity, identityUnits) == VC_OK;
  } else if (result == VC_ERROR_MALFORMED_REPLY) {
    fprintf(stderr, "malformed reply: %s\n", VcMalformedText(reply.malformed));
  } else if (result != VC_OK) {
    fprintf(stderr, "%s (system error %lu)\n", VcResultText(result), (unsigned long)lastError);
  } /* else a failure reply: the user cancelled, the method failed or the request expired */

  /* After its reply the program ends by itself; on every other path it may still be running. */
  if (result == VC_OK) WaitForSingleObject(program.handle, 10000);
  VcProcessEnd(&program, 5000, &lastError); /* ends it if need be; nothing for an empty record */
  return ok;
}
