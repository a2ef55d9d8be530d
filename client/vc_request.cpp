// Builds the identity and interactive-UI requests from typed fields.
#include <string.h>

#include "veskel_client.h"
#include "vc_wire.h"

namespace {

// The length of `text` if it fits `limit` bytes, else limit + 1; never reads past limit + 1.
size_t BoundedLength(const char* text, size_t limit) {
  size_t length = 0;
  while (length <= limit && text[length] != '\0') ++length;
  return length;
}

// Every check comes before the first write, so on an error neither `out` nor `*length` is touched.
// `pairAt` is the header offset of the size field that describes `data`, the one field besides the
// type that differs between the two requests.
VcResult BuildRequest(uint8_t msgType, uint32_t pairAt, const VcRequestFields* fields, uint8_t* out, size_t outSize,
                      uint32_t* length) {
  VcResult result = VC_OK;
  size_t nameLength = 0;
  if (fields == nullptr || out == nullptr || length == nullptr ||
      (fields->ssidLength > 0 && fields->ssid == nullptr) || (fields->dataSize > 0 && fields->data == nullptr)) {
    result = VC_ERROR_ARGUMENT;
  } else {
    // A null name counts as empty; one that is too long comes back as the maximum plus 1, enough
    // to refuse it without measuring the rest.
    nameLength = fields->connectionName == nullptr ? 0 : BoundedLength(fields->connectionName, VC_CONNECTION_NAME_MAX);
    if (nameLength > VC_CONNECTION_NAME_MAX) {
      result = VC_ERROR_NAME_TOO_LONG;
    } else if (fields->ssidLength > VC_SSID_MAX) {
      result = VC_ERROR_SSID_TOO_LONG;
    } else if (fields->dataSize > VC_DATA_MAX) {
      // Refused before the sum below is formed, so a huge dataSize cannot wrap it. With the
      // 214-byte header, 10 data bytes need an `outSize` of at least 224.
      result = VC_ERROR_REQUEST_TOO_LARGE;
    } else if (outSize < VC_HEADER_SIZE + static_cast<size_t>(fields->dataSize)) {
      result = VC_ERROR_BUFFER_TOO_SMALL;
    }
  }
  if (result == VC_OK) {
    const uint32_t total = VC_HEADER_SIZE + fields->dataSize;
    // Must precede the stores: it supplies the zero padding behind a short name or SSID.
    memset(out, 0, VC_HEADER_SIZE);
    out[VC_AT_MSG_TYPE] = msgType;
    VcStore32(out + VC_AT_TOTAL_LENGTH, total);
    // VcCheckReplyAnswers later compares both opaque values with the reply's.
    VcStore32(out + VC_AT_OPAQUE_A, fields->opaqueA);
    VcStore32(out + VC_AT_EAP_TYPE, fields->eapType);
    VcStore32(out + VC_AT_OPAQUE_B, fields->opaqueB);
    if (nameLength > 0) memcpy(out + VC_AT_CONNECTION_NAME, fields->connectionName, nameLength);
    if (fields->ssidLength > 0) memcpy(out + VC_AT_SSID, fields->ssid, fields->ssidLength);
    VcStore32(out + VC_AT_SSID_LENGTH, fields->ssidLength);
    VcStore32(out + VC_AT_EAP_FLAGS, fields->eapFlags);
    // The block lies right after the header (offset 0, already cleared); the other pairs stay 0.
    VcStore32(out + pairAt, fields->dataSize);
    // memcpy requires that `data` not overlap `out`.
    if (fields->dataSize > 0) memcpy(out + VC_HEADER_SIZE, fields->data, fields->dataSize);
    *length = total;
  }
  return result;
}

}  // namespace

extern "C" VcResult VC_CALL VcBuildIdentityRequest(const VcRequestFields* fields, uint8_t* out, size_t outSize,
                                           uint32_t* length) {
  // Type 1 is answered by an identity or a failure reply; VcCheckReplyAnswers refuses an
  // interactive-UI one.
  return BuildRequest(1, VC_AT_CONN_DATA_SIZE, fields, out, outSize, length);
}

extern "C" VcResult VC_CALL VcBuildInteractiveUiRequest(const VcRequestFields* fields, uint8_t* out, size_t outSize,
                                                uint32_t* length) {
  return BuildRequest(2, VC_AT_UI_DATA_SIZE, fields, out, outSize, length);
}
