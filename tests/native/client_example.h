// The header of the protocol's worked examples as raw bytes, written out by hand from the
// header table (never by the code under test), for the client library's tests.
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

inline void Put32(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// msgType, totalLength, opaqueA 0x11223344, eapType 25, opaqueB 0x55667788, "Office", "Lab",
// ssidLength 3; everything else 0.
inline std::vector<uint8_t> ExampleHeader(uint8_t msgType, uint32_t totalLength) {
  std::vector<uint8_t> bytes(214, 0);
  bytes[0] = msgType;
  Put32(&bytes, 1, totalLength);
  Put32(&bytes, 5, 0x11223344);
  Put32(&bytes, 9, 25);
  Put32(&bytes, 13, 0x55667788);
  memcpy(&bytes[17], "Office", 6);
  memcpy(&bytes[149], "Lab", 3);
  Put32(&bytes, 182, 3);
  return bytes;
}
