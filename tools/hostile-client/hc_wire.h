// The request layout as the pipe's message format gives it (docs/protocol.md), written out here
// for the hostile client's generator and its oracle, so that neither takes the layout from the
// program under test.
#pragma once

#include <stdint.h>

enum : uint32_t {
  WIRE_HEADER = 214,    // bytes of the header that opens every request
  WIRE_READ_MAX = 4096,  // bytes one read of the program takes at most
};

// Offsets of the header's fields.
enum : uint32_t {
  AT_TOTAL_LENGTH = 1,
  AT_OPAQUE_A = 5,
  AT_EAP_TYPE = 9,
  AT_OPAQUE_B = 13,
  AT_CONNECTION_NAME = 17,
  AT_SSID = 149,
  AT_SSID_LENGTH = 182,
  AT_EAP_FLAGS = 186,
  AT_CONN_SIZE = 190,
  AT_CONN_OFFSET = 194,
  AT_USER_SIZE = 198,
  AT_USER_OFFSET = 202,
  AT_UI_SIZE = 206,
  AT_UI_OFFSET = 210,
};

enum : uint8_t {
  WIRE_IDENTITY = 1,
  WIRE_INTERACTIVE_UI = 2,
};

// An unsigned 32-bit little-endian field, read and written.
inline uint32_t WireLoad32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

inline void WireStore32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value >> 16);
  at[3] = static_cast<uint8_t>(value >> 24);
}
