// SHA-256 of a byte string, for the stand-in's credential digest: a few lines of our own rather
// than the system's crypto provider, which a freshly copied Wine prefix now and then fails to
// open.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct Sha256 {
  uint32_t state[8];
  uint64_t length;  // bytes hashed so far
  uint8_t block[64];
  size_t used;      // bytes waiting in `block`
};

void Sha256Init(Sha256* hash);
void Sha256Update(Sha256* hash, const void* bytes, size_t size);
void Sha256Final(Sha256* hash, uint8_t digest[32]);
