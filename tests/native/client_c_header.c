/* The client library's header as a C compiler sees it: a service written in C fills the fields
 * with designated initialisers and calls the builders and the parser. */
#include <string.h>

#include "veskel_client.h"

/* Builds the "Office"/"Lab" identity request with four bytes of connection data, parses a
 * failure reply made from it, and returns the reply's kind (VC_REPLY_FAILURE), or -1. */
int VcFromCBuildAndParse(uint8_t* out, size_t outSize, uint32_t* length) {
  static const uint8_t ssid[] = {'L', 'a', 'b'};
  static const uint8_t data[] = {1, 2, 3, 4};
  const VcRequestFields fields = {.opaqueA = 0x11223344u, .eapType = VC_EAP_TYPE_PEAP, .opaqueB = 0x55667788u,
                                  .connectionName = "Office", .ssid = ssid, .ssidLength = sizeof ssid,
                                  .data = data, .dataSize = sizeof data};
  uint8_t reply[VC_HEADER_SIZE];
  VcReply parsed;
  if (VcBuildIdentityRequest(&fields, out, outSize, length) != VC_OK) return -1;
  memcpy(reply, out, VC_HEADER_SIZE);
  reply[0] = 0;
  reply[1] = VC_HEADER_SIZE;
  if (VcParseReply(reply, sizeof reply, &parsed) != VC_OK) return -1;
  if (VcCheckReplyAnswers(&parsed, out, *length) != VC_OK) return -1;
  return parsed.kind;
}
