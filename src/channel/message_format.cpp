// Little-endian field access and the block-inside-request rule of the pipe's message format.
#include "channel/message_format.h"

uint32_t LoadLe32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void StoreLe32(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
  bytes[2] = static_cast<uint8_t>(value >> 16);
  bytes[3] = static_cast<uint8_t>(value >> 24);
}

int BlockInsideRequest(uint32_t requestStart, uint32_t totalLength, uint32_t offset, uint32_t size) {
  if (size == 0) return 1;
  // 64-bit sums: an offset such as 0xFFFFFFF0 must not wrap back into the request.
  const uint64_t blockEnd = static_cast<uint64_t>(HEADER_SIZE) + offset + size;
  return blockEnd <= totalLength && requestStart + blockEnd <= PIPE_BUFFER_SIZE ? 1 : 0;
}
