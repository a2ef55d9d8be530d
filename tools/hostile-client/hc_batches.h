// Seeded hostile batches for the service pipe: random bytes and requests with mutated header
// fields, each batch at most one pipe buffer long, the same for the same seed on every host.
#pragma once

#include <stdint.h>

#include <vector>

// A small, fully specified generator (splitmix64), so that a seed replays anywhere.
struct HcRandom {
  uint64_t state;
};

void HcRandomSeed(HcRandom* random, uint64_t seed);
uint32_t HcRandomNext(HcRandom* random);
// Uniform enough for tests in [0, bound); 0 for a bound of 0.
uint32_t HcRandomBelow(HcRandom* random, uint32_t bound);

// What a batch was made of, for the replay line of a failure.
enum HcBatchKind {
  BATCH_RANDOM_BYTES,       // 1 to 4096 bytes of noise
  BATCH_VALID_REQUEST,      // one well-formed identity or interactive-UI request
  BATCH_MUTATED_REQUEST,    // one header with hostile lengths, offsets, sizes or type
  BATCH_SEVERAL_REQUESTS,   // valid and mutated requests back to back, up to 4096 bytes
  BATCH_SHORT_TAIL,         // requests followed by a 1 to 213-byte rest, or 213 bytes alone
  BATCH_FULL_BUFFER,        // exactly 4096 bytes with a block that ends at the buffer's end
  BATCH_KIND_COUNT,
};

const char* HcBatchKindName(int kind);

// Appends one BATCH_FULL_BUFFER batch (exactly 4096 bytes) to `out`.
void HcMakeFullBatch(HcRandom* random, std::vector<uint8_t>* out);
// A 4096-byte batch of the smallest legal identity requests: 372 of `totalLength` 11 back to
// back, no input block, bytes 7 to 10 of each from the seed, and 4 zero bytes. Each header
// reads on into the requests after it; the program accepts each of the 353 whose header fits.
void HcMakeTinyBatch(HcRandom* random, std::vector<uint8_t>* out);

// Appends one batch (1 to 4096 bytes) to `out` and returns its kind.
int HcMakeBatch(HcRandom* random, std::vector<uint8_t>* out);
