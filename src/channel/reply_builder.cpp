// Builds failure, identity and interactive-UI replies from the request header as received.
#include "channel/reply_builder.h"

#include <string.h>

// The header and the data area fill exactly the reply's `length` bytes; nothing past them is
// ever sent, so nothing past them is cleared.
static RequestHeader* StartReply(const RequestHeader* request, uint8_t* out) {
  memcpy(out, request, HEADER_SIZE);
  return reinterpret_cast<RequestHeader*>(out);
}

int BuildFailureReply(const RequestHeader* request, uint8_t* out, uint32_t* length) {
  RequestHeader* reply = StartReply(request, out);
  reply->msgType = REPLY_FAILURE;
  SetLe32(&reply->totalLength, HEADER_SIZE);
  *length = HEADER_SIZE;
  return 1;
}

int BuildIdentityReply(const RequestHeader* request, const uint8_t* userData, uint32_t userDataSize,
                       const void* identity, uint32_t identityLength, uint8_t* out, uint32_t* length) {
  // 64-bit: a huge identity length must not wrap below the limit.
  const uint64_t dataSize = static_cast<uint64_t>(userDataSize) + 2ull * identityLength;
  if (dataSize > REPLY_DATA_ROOM) return 0;

  RequestHeader* reply = StartReply(request, out);
  uint8_t* data = out + HEADER_SIZE;
  if (userDataSize > 0) {
    memcpy(data, userData, userDataSize);
    SetLe32(&reply->userDataSize, userDataSize);
  }
  SetLe32(&reply->userDataOffset, 0);
  const uint8_t* units = static_cast<const uint8_t*>(identity);
  for (size_t i = 0; i < identityLength; ++i) {
    uint16_t unit;
    memcpy(&unit, units + 2 * i, sizeof unit);
    data[userDataSize + 2 * i] = static_cast<uint8_t>(unit);
    data[userDataSize + 2 * i + 1] = static_cast<uint8_t>(unit >> 8);
  }
  if (identityLength > 0) SetLe32(&reply->uiDataSize, identityLength);
  SetLe32(&reply->uiDataOffset, userDataSize);
  SetLe32(&reply->totalLength, HEADER_SIZE + static_cast<uint32_t>(dataSize));
  *length = HEADER_SIZE + static_cast<uint32_t>(dataSize);
  return 1;
}

int BuildInteractiveUiReply(const RequestHeader* request, const uint8_t* dialogData,
                            uint32_t dialogDataSize, uint8_t* out, uint32_t* length) {
  if (dialogDataSize > REPLY_DATA_ROOM) return 0;

  RequestHeader* reply = StartReply(request, out);
  if (dialogDataSize > 0) {
    memcpy(out + HEADER_SIZE, dialogData, dialogDataSize);
    SetLe32(&reply->uiDataSize, dialogDataSize);
  }
  SetLe32(&reply->uiDataOffset, 0);
  SetLe32(&reply->totalLength, HEADER_SIZE + dialogDataSize);
  *length = HEADER_SIZE + dialogDataSize;
  return 1;
}
