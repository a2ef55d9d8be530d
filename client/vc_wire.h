// The header's byte offsets and little-endian access, for the library's own use: the library
// stands on its own and shares no code with the program it talks to. Nothing here is a symbol
// of the library (internal linkage), so nothing clashes with a service's own names.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum : size_t {
  VC_AT_MSG_TYPE = 0,
  VC_AT_TOTAL_LENGTH = 1,
  VC_AT_OPAQUE_A = 5,
  VC_AT_EAP_TYPE = 9,
  VC_AT_OPAQUE_B = 13,
  VC_AT_CONNECTION_NAME = 17,
  VC_CONNECTION_NAME_FIELD = 132,
  VC_AT_SSID = 149,
  VC_SSID_FIELD = 33,
  VC_AT_SSID_LENGTH = 182,
  VC_AT_EAP_FLAGS = 186,
  VC_AT_CONN_DATA_SIZE = 190,
  VC_AT_CONN_DATA_OFFSET = 194,
  VC_AT_USER_DATA_SIZE = 198,
  VC_AT_USER_DATA_OFFSET = 202,
  VC_AT_UI_DATA_SIZE = 206,
  VC_AT_UI_DATA_OFFSET = 210,
};

static inline uint32_t VcLoad32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

static inline void VcStore32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value >> 16);
  at[3] = static_cast<uint8_t>(value >> 24);
}
