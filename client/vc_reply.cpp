// Parses one reply with the rules of its three forms, and checks it against the request sent.
#include <string.h>

#include "veskel_client.h"
#include "vc_wire.h"

namespace {

void ReadHeader(const uint8_t* bytes, VcHeader* header) {
  header->msgType = bytes[VC_AT_MSG_TYPE];
  header->totalLength = VcLoad32(bytes + VC_AT_TOTAL_LENGTH);
  header->opaqueA = VcLoad32(bytes + VC_AT_OPAQUE_A);
  header->eapType = VcLoad32(bytes + VC_AT_EAP_TYPE);
  header->opaqueB = VcLoad32(bytes + VC_AT_OPAQUE_B);
  memcpy(header->connectionName, bytes + VC_AT_CONNECTION_NAME, VC_CONNECTION_NAME_FIELD);
  header->connectionName[VC_CONNECTION_NAME_FIELD] = '\0';
  memcpy(header->ssid, bytes + VC_AT_SSID, VC_SSID_FIELD);
  header->ssid[VC_SSID_FIELD] = '\0';
  header->ssidLength = VcLoad32(bytes + VC_AT_SSID_LENGTH);
  header->eapFlags = VcLoad32(bytes + VC_AT_EAP_FLAGS);
  header->connDataSize = VcLoad32(bytes + VC_AT_CONN_DATA_SIZE);
  header->connDataOffset = VcLoad32(bytes + VC_AT_CONN_DATA_OFFSET);
  header->userDataSize = VcLoad32(bytes + VC_AT_USER_DATA_SIZE);
  header->userDataOffset = VcLoad32(bytes + VC_AT_USER_DATA_OFFSET);
  header->uiDataSize = VcLoad32(bytes + VC_AT_UI_DATA_SIZE);
  header->uiDataOffset = VcLoad32(bytes + VC_AT_UI_DATA_OFFSET);
}

// The identity reply: user data (uiDataOffset bytes) then the identity, up to totalLength.
// userDataSize and uiDataSize keep the request's values where their block is empty, so they
// are checked only where it is not. `dataSize` is totalLength - 214, already equal to the
// bytes behind the header.
int ParseIdentity(const uint8_t* data, uint32_t dataSize, VcReply* reply) {
  const VcHeader* header = &reply->header;
  const uint32_t userBytes = header->uiDataOffset;
  if (header->userDataOffset != 0) return VC_MALFORMED_USER_DATA_OFFSET;
  if (userBytes > dataSize) return VC_MALFORMED_USER_DATA_OUTSIDE;
  if (userBytes > 0 && header->userDataSize != userBytes) return VC_MALFORMED_USER_DATA_SIZE;
  const uint32_t identityBytes = dataSize - userBytes;
  if (identityBytes % 2 != 0) return VC_MALFORMED_IDENTITY_ODD;
  if (identityBytes > 0 && header->uiDataSize != identityBytes / 2) return VC_MALFORMED_IDENTITY_SIZE;
  reply->userData = data;
  reply->userDataSize = userBytes;
  reply->identity = data + userBytes;
  reply->identityLength = identityBytes / 2;
  return VC_MALFORMED_NONE;
}

// The interactive-UI reply: the dialog's output fills the data area, at uiDataOffset 0;
// uiDataSize keeps the request's value when the output is empty.
int ParseInteractiveUi(const uint8_t* data, uint32_t dataSize, VcReply* reply) {
  const VcHeader* header = &reply->header;
  if (header->uiDataOffset != 0) return VC_MALFORMED_UI_DATA_OFFSET;
  if (dataSize > 0 && header->uiDataSize != dataSize) return VC_MALFORMED_UI_DATA_SIZE;
  reply->uiData = data;
  reply->uiDataSize = dataSize;
  return VC_MALFORMED_NONE;
}

int ParseBytes(const uint8_t* bytes, size_t count, VcReply* reply) {
  if (count < VC_HEADER_SIZE) return VC_MALFORMED_SHORT_HEADER;
  reply->haveHeader = 1;
  ReadHeader(bytes, &reply->header);
  if (count > VC_MESSAGE_MAX) return VC_MALFORMED_TOO_LONG;
  if (reply->header.totalLength != count) return VC_MALFORMED_LENGTH_MISMATCH;
  const uint8_t* data = bytes + VC_HEADER_SIZE;
  const uint32_t dataSize = static_cast<uint32_t>(count) - VC_HEADER_SIZE;
  switch (reply->header.msgType) {
    case 0:
      reply->kind = VC_REPLY_FAILURE;
      return dataSize == 0 ? VC_MALFORMED_NONE : VC_MALFORMED_FAILURE_WITH_DATA;
    case 1:
      reply->kind = VC_REPLY_IDENTITY;
      return ParseIdentity(data, dataSize, reply);
    case 2:
      reply->kind = VC_REPLY_INTERACTIVE_UI;
      return ParseInteractiveUi(data, dataSize, reply);
    default:
      return VC_MALFORMED_UNKNOWN_TYPE;
  }
}

}  // namespace

extern "C" VcResult VC_CALL VcParseReply(const uint8_t* bytes, size_t count, VcReply* reply) {
  if (reply == nullptr) return VC_ERROR_ARGUMENT;
  memset(reply, 0, sizeof *reply);
  if (bytes == nullptr && count > 0) return VC_ERROR_ARGUMENT;
  const int malformed = bytes == nullptr ? VC_MALFORMED_SHORT_HEADER : ParseBytes(bytes, count, reply);
  if (malformed == VC_MALFORMED_NONE) return VC_OK;
  // A malformed reply keeps its header for logs, and nothing else.
  const VcHeader header = reply->header;
  const int haveHeader = reply->haveHeader;
  memset(reply, 0, sizeof *reply);
  reply->kind = VC_REPLY_MALFORMED;
  reply->malformed = malformed;
  reply->haveHeader = haveHeader;
  reply->header = header;
  return VC_ERROR_MALFORMED_REPLY;
}

extern "C" VcResult VC_CALL VcCheckReplyAnswers(const VcReply* reply, const uint8_t* request, size_t requestSize) {
  if (reply == nullptr || request == nullptr || requestSize < VC_HEADER_SIZE) return VC_ERROR_ARGUMENT;
  if (reply->kind == VC_REPLY_MALFORMED) return VC_ERROR_MALFORMED_REPLY;
  const uint8_t type = request[VC_AT_MSG_TYPE];
  const int sameRoad = reply->kind == VC_REPLY_FAILURE ? type == 1 || type == 2
                       : reply->kind == VC_REPLY_IDENTITY ? type == 1
                                                          : type == 2;
  if (!sameRoad) return VC_ERROR_OTHER_ROAD;
  if (reply->header.opaqueA != VcLoad32(request + VC_AT_OPAQUE_A) ||
      reply->header.opaqueB != VcLoad32(request + VC_AT_OPAQUE_B)) {
    return VC_ERROR_NOT_ECHOED;
  }
  return VC_OK;
}

extern "C" VcResult VC_CALL VcCopyIdentity(const VcReply* reply, wchar_t* out, size_t outUnits) {
  if (reply == nullptr || out == nullptr || reply->kind != VC_REPLY_IDENTITY ||
      (reply->identity == nullptr && reply->identityLength > 0)) {
    return VC_ERROR_ARGUMENT;
  }
  const uint32_t units = reply->identityLength;
  if (outUnits == 0 || outUnits - 1 < units) {
    if (outUnits > 0) out[0] = L'\0';
    return VC_ERROR_IDENTITY_TOO_LONG;
  }
  // Byte by byte: the units lie at any address, little-endian whatever the machine.
  for (size_t i = 0; i < units; ++i) {
    out[i] = static_cast<wchar_t>(reply->identity[2 * i] | reply->identity[2 * i + 1] << 8);
  }
  out[units] = L'\0';
  return VC_OK;
}
