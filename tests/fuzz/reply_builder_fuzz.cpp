// Fuzz harness of the three reply builders: arbitrary request headers and data sizes, checked
// against the reply layout and the 4096-byte write buffer.
//
// Input: 1 byte choosing the builder (bits 0-1) and whether the sizes are folded into the range
// of a buffer (bit 2), the 214 header bytes, two 32-bit little-endian sizes, then the data.
// Failure reply: no sizes are used. Identity reply: user data bytes and identity units.
// Interactive-UI reply: dialog bytes (the second size is ignored).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "channel/message_format.h"
#include "channel/reply_builder.h"
#include "fuzz_check.h"

namespace {

enum : uint32_t {
  SIZE_FIELDS = 8,
  INPUT_MIN = 1 + HEADER_SIZE + SIZE_FIELDS,
  // Sizes above the room are never read by the builders, so a small block stands in for them:
  // if a builder read one anyway, the sanitizer reports the over-read.
  LARGEST_BLOCK = 2 * PIPE_BUFFER_SIZE,
  UNTOUCHED = 0xA5,
};

// A heap block of exactly `size` bytes (at most LARGEST_BLOCK, at least 1) filled from `data`
// repeated; exact so that the sanitizer sees any read past the size the builder was given.
uint8_t* MakeBlock(uint64_t size, const uint8_t* data, size_t dataSize) {
  const size_t bytes = size == 0 ? 1 : size > LARGEST_BLOCK ? LARGEST_BLOCK : static_cast<size_t>(size);
  uint8_t* block = static_cast<uint8_t*>(malloc(bytes));
  FUZZ_CHECK(block != nullptr);
  for (size_t i = 0; i < bytes; ++i) block[i] = dataSize > 0 ? data[i % dataSize] : static_cast<uint8_t>(i);
  return block;
}

uint32_t FieldOf(const uint8_t* message, size_t offset) { return LoadLe32(message + offset); }

// Every header field that the reply echoes must hold the request's bytes.
void CheckEchoed(const uint8_t* reply, const uint8_t* request, size_t from, size_t to) {
  FUZZ_CHECK(memcmp(reply + from, request + from, to - from) == 0);
}

void CheckUntouched(const uint8_t* out, uint32_t length) {
  FUZZ_CHECK(length == UNTOUCHED * 0x01010101u);
  for (uint32_t i = 0; i < PIPE_BUFFER_SIZE; ++i) FUZZ_CHECK(out[i] == UNTOUCHED);
}

// A built reply: its length, the untouched bytes after it, its totalLength field and the fields that every
// form echoes (everything from opaqueA up to userDataSize).
void CheckBuilt(const uint8_t* out, uint32_t length, uint64_t dataSize, const uint8_t* request,
                uint8_t msgType) {
  FUZZ_CHECK(dataSize <= REPLY_DATA_ROOM);
  FUZZ_CHECK(length == HEADER_SIZE + dataSize);
  FUZZ_CHECK(length <= PIPE_BUFFER_SIZE);
  for (uint32_t i = length; i < PIPE_BUFFER_SIZE; ++i) FUZZ_CHECK(out[i] == UNTOUCHED);
  FUZZ_CHECK(out[offsetof(RequestHeader, msgType)] == msgType);
  FUZZ_CHECK(FieldOf(out, offsetof(RequestHeader, totalLength)) == length);
  CheckEchoed(out, request, offsetof(RequestHeader, opaqueA), offsetof(RequestHeader, userDataSize));
}

void FuzzFailure(const uint8_t* header, uint8_t* out) {
  uint32_t length = 0;
  FUZZ_CHECK(BuildFailureReply(reinterpret_cast<const RequestHeader*>(header), out, &length) == 1);
  CheckBuilt(out, length, 0, header, REPLY_FAILURE);
  CheckEchoed(out, header, offsetof(RequestHeader, userDataSize), HEADER_SIZE);
}

void FuzzIdentity(const uint8_t* header, uint32_t userSize, uint32_t units, const uint8_t* data,
                  size_t dataSize, uint8_t* out) {
  const uint64_t dataBytes = static_cast<uint64_t>(userSize) + 2ull * units;
  uint8_t* userData = MakeBlock(userSize, data, dataSize);
  uint8_t* identity = MakeBlock(2ull * units, data + dataSize / 2, dataSize - dataSize / 2);
  uint32_t length = UNTOUCHED * 0x01010101u;
  const int built = BuildIdentityReply(reinterpret_cast<const RequestHeader*>(header), userData,
                                       userSize, identity, units, out, &length);
  if (dataBytes > REPLY_DATA_ROOM) {
    FUZZ_CHECK(built == 0);
    CheckUntouched(out, length);
  } else {
    FUZZ_CHECK(built == 1);
    CheckBuilt(out, length, dataBytes, header, header[offsetof(RequestHeader, msgType)]);
    const uint8_t* area = out + HEADER_SIZE;
    FUZZ_CHECK(memcmp(area, userData, userSize) == 0);
    for (size_t i = 0; i < units; ++i) {
      uint16_t unit;
      memcpy(&unit, identity + 2 * i, sizeof unit);
      FUZZ_CHECK(area[userSize + 2 * i] == static_cast<uint8_t>(unit));
      FUZZ_CHECK(area[userSize + 2 * i + 1] == static_cast<uint8_t>(unit >> 8));
    }
    const uint32_t requestUserSize = FieldOf(header, offsetof(RequestHeader, userDataSize));
    const uint32_t requestUiSize = FieldOf(header, offsetof(RequestHeader, uiDataSize));
    FUZZ_CHECK(FieldOf(out, offsetof(RequestHeader, userDataSize)) ==
               (userSize > 0 ? userSize : requestUserSize));
    FUZZ_CHECK(FieldOf(out, offsetof(RequestHeader, userDataOffset)) == 0);
    FUZZ_CHECK(FieldOf(out, offsetof(RequestHeader, uiDataSize)) == (units > 0 ? units : requestUiSize));
    FUZZ_CHECK(FieldOf(out, offsetof(RequestHeader, uiDataOffset)) == userSize);
  }
  free(identity);
  free(userData);
}

void FuzzInteractiveUi(const uint8_t* header, uint32_t dialogSize, const uint8_t* data,
                       size_t dataSize, uint8_t* out) {
  uint8_t* dialog = MakeBlock(dialogSize, data, dataSize);
  uint32_t length = UNTOUCHED * 0x01010101u;
  const int built = BuildInteractiveUiReply(reinterpret_cast<const RequestHeader*>(header), dialog,
                                            dialogSize, out, &length);
  if (dialogSize > REPLY_DATA_ROOM) {
    FUZZ_CHECK(built == 0);
    CheckUntouched(out, length);
  } else {
    FUZZ_CHECK(built == 1);
    CheckBuilt(out, length, dialogSize, header, header[offsetof(RequestHeader, msgType)]);
    FUZZ_CHECK(memcmp(out + HEADER_SIZE, dialog, dialogSize) == 0);
    // The user data pair is echoed; only the UI data pair is rewritten.
    CheckEchoed(out, header, offsetof(RequestHeader, userDataSize), offsetof(RequestHeader, uiDataSize));
    const uint32_t requestUiSize = FieldOf(header, offsetof(RequestHeader, uiDataSize));
    FUZZ_CHECK(FieldOf(out, offsetof(RequestHeader, uiDataSize)) ==
               (dialogSize > 0 ? dialogSize : requestUiSize));
    FUZZ_CHECK(FieldOf(out, offsetof(RequestHeader, uiDataOffset)) == 0);
  }
  free(dialog);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
  if (inputSize < INPUT_MIN) return 0;
  const uint8_t mode = input[0];
  // The header is copied out so that the builders see it on its own, as the pending request
  // holds it: a read past its 214 bytes is reported.
  uint8_t* header = static_cast<uint8_t*>(malloc(HEADER_SIZE));
  // Exactly the write buffer: a byte written past 4096 is reported.
  uint8_t* out = static_cast<uint8_t*>(malloc(PIPE_BUFFER_SIZE));
  FUZZ_CHECK(header != nullptr && out != nullptr);
  memcpy(header, input + 1, HEADER_SIZE);
  memset(out, UNTOUCHED, PIPE_BUFFER_SIZE);
  uint32_t first = LoadLe32(input + 1 + HEADER_SIZE);
  uint32_t second = LoadLe32(input + 1 + HEADER_SIZE + 4);
  if (mode & 4) {
    first %= PIPE_BUFFER_SIZE + 1;
    second %= PIPE_BUFFER_SIZE / 2 + 1;
  }
  const uint8_t* data = input + INPUT_MIN;
  const size_t dataSize = inputSize - INPUT_MIN;

  switch (mode & 3) {
    case 0:
      FuzzFailure(header, out);
      break;
    case 1:
      FuzzIdentity(header, first, second, data, dataSize, out);
      break;
    default:
      FuzzInteractiveUi(header, first, data, dataSize, out);
      break;
  }
  free(out);
  free(header);
  return 0;
}
