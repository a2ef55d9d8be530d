// The bytes on the service pipe: the 214-byte request header that opens every request and
// reply, its constants, little-endian field access that is right on any host, and the rule
// that a data block must lie inside its request and inside the read buffer.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum : uint32_t {
  HEADER_SIZE = 214,
  PIPE_BUFFER_SIZE = 4096,
  REPLY_DATA_ROOM = PIPE_BUFFER_SIZE - HEADER_SIZE,  // 3882
};

enum : uint8_t {
  REPLY_FAILURE = 0,
  REQUEST_IDENTITY = 1,
  REQUEST_INTERACTIVE_UI = 2,
};

// An unsigned 32-bit little-endian wire integer. Being bytes, it has no alignment, so the
// header needs no packing pragma and a field can only be read through GetLe32.
struct LeU32 {
  uint8_t bytes[4];
};

struct RequestHeader {
  uint8_t msgType;
  LeU32 totalLength;       // bytes of the whole message, header included
  LeU32 opaqueA;           // echoed
  LeU32 eapType;           // 25 selects PEAP, anything else EAP-TLS
  LeU32 opaqueB;           // echoed
  char connectionName[132];
  char ssid[33];
  LeU32 ssidLength;        // only ever compared with 0
  LeU32 eapFlags;
  LeU32 connDataSize;      // blocks: `size` bytes at byte HEADER_SIZE + `offset` of the message
  LeU32 connDataOffset;
  LeU32 userDataSize;
  LeU32 userDataOffset;
  LeU32 uiDataSize;
  LeU32 uiDataOffset;
};

static_assert(sizeof(RequestHeader) == HEADER_SIZE, "the header is 214 bytes on the wire");
static_assert(offsetof(RequestHeader, msgType) == 0, "msgType offset");
static_assert(offsetof(RequestHeader, totalLength) == 1, "totalLength offset");
static_assert(offsetof(RequestHeader, opaqueA) == 5, "opaqueA offset");
static_assert(offsetof(RequestHeader, eapType) == 9, "eapType offset");
static_assert(offsetof(RequestHeader, opaqueB) == 13, "opaqueB offset");
static_assert(offsetof(RequestHeader, connectionName) == 17, "connectionName offset");
static_assert(offsetof(RequestHeader, ssid) == 149, "ssid offset");
static_assert(offsetof(RequestHeader, ssidLength) == 182, "ssidLength offset");
static_assert(offsetof(RequestHeader, eapFlags) == 186, "eapFlags offset");
static_assert(offsetof(RequestHeader, connDataSize) == 190, "connDataSize offset");
static_assert(offsetof(RequestHeader, connDataOffset) == 194, "connDataOffset offset");
static_assert(offsetof(RequestHeader, userDataSize) == 198, "userDataSize offset");
static_assert(offsetof(RequestHeader, userDataOffset) == 202, "userDataOffset offset");
static_assert(offsetof(RequestHeader, uiDataSize) == 206, "uiDataSize offset");
static_assert(offsetof(RequestHeader, uiDataOffset) == 210, "uiDataOffset offset");

uint32_t LoadLe32(const uint8_t* bytes);
void StoreLe32(uint8_t* bytes, uint32_t value);

inline uint32_t GetLe32(const LeU32& field) { return LoadLe32(field.bytes); }
inline void SetLe32(LeU32* field, uint32_t value) { StoreLe32(field->bytes, value); }

// 1 when a block of `size` bytes at `offset` after the header lies inside a request of
// `totalLength` bytes (HEADER_SIZE + offset + size <= totalLength) and inside the read buffer
// for a request that begins `requestStart` bytes into it; computed without 32-bit wrap-around.
// A size of 0 means no block, which lies inside any request.
int BlockInsideRequest(uint32_t requestStart, uint32_t totalLength, uint32_t offset, uint32_t size);
