// Hostile batch generation: noise, mutated headers and request sequences from a seed.
#include "hc_batches.h"

#include <string.h>

#include "hc_wire.h"

// Turns a seed into batches of bytes for the service pipe, from pure noise through well-formed
// requests to requests whose header disagrees with their contents. HcMakeBatch draws a kind by
// weight and lets a helper append that kind to the caller's vector, which may already hold earlier
// bytes. All randomness comes from one HcRandom that is seeded first and moves on with each draw.
// The number and order of draws therefore decide the bytes: adding or moving a single draw changes
// what an old seed replays.
void HcRandomSeed(HcRandom* random, uint64_t seed) { random->state = seed; }

// Steps the state by a fixed odd constant, mixes a copy of it, and returns bits 16 to 47 of the
// mix. The mixing never feeds back into the state.
uint32_t HcRandomNext(HcRandom* random) {
  uint64_t z = (random->state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<uint32_t>((z ^ (z >> 31)) >> 16);
}

// Scales a 32-bit draw by multiplying and keeping the high half: with a bound of 100, a draw of
// 0x80000000 gives 50 and the largest draw gives 99. A bound of 0 takes no draw, so the state
// stays put.
uint32_t HcRandomBelow(HcRandom* random, uint32_t bound) {
  return bound == 0 ? 0 : static_cast<uint32_t>((static_cast<uint64_t>(HcRandomNext(random)) * bound) >> 32);
}

const char* HcBatchKindName(int kind) {
  // In the order of HcBatchKind, which indexes this table.
  static const char* const names[BATCH_KIND_COUNT] = {
      "random-bytes", "valid-request", "mutated-request", "several-requests", "short-tail", "full-buffer",
  };
  return kind >= 0 && kind < BATCH_KIND_COUNT ? names[kind] : "?";
}

namespace {

// Values that sit on the edges of every check a reader of the header makes.
const uint32_t kEdgeValues[] = {
    0, 1, 2, 213, 214, 215, 255, 256, 3881, 3882, 3883, 4095, 4096, 4097, 0x7FFFFFFF, 0x80000000,
    0xFFFFFF00, 0xFFFFFF2A /* -214 */, 0xFFFFFFFE, 0xFFFFFFFF, 0x10000, 0x00FFFFFF,
};

// One time in four any 32-bit value, one in four a value below 5000, otherwise an entry of the
// edge table.
uint32_t EdgeOrRandom(HcRandom* random) {
  const uint32_t pick = HcRandomBelow(random, 4);
  if (pick == 0) return HcRandomNext(random);
  if (pick == 1) return HcRandomBelow(random, 5000);
  return kEdgeValues[HcRandomBelow(random, sizeof kEdgeValues / sizeof kEdgeValues[0])];
}

// Looks the address up afresh from the vector, so it stays right after a resize moved the bytes.
// The four bytes at `start + at` must already exist.
void Put32(std::vector<uint8_t>* bytes, size_t start, uint32_t at, uint32_t value) {
  WireStore32(bytes->data() + start + at, value);
}

// Writes no zero byte, so a text shorter than the field ends at the zeros AppendValid left when it
// grew the vector.
void FillText(HcRandom* random, uint8_t* field, uint32_t capacity) {
  // Sometimes full to the brim without a terminator, sometimes short, sometimes high bytes.
  const uint32_t mode = HcRandomBelow(random, 4);
  const uint32_t length = mode == 0 ? capacity : HcRandomBelow(random, capacity);
  for (uint32_t i = 0; i < length; ++i) {
    // Mode 1 stays within printable ASCII, 0x20 to 0x7E; the other modes use 1 to 255.
    field[i] = static_cast<uint8_t>(mode == 1 ? 0x20 + HcRandomBelow(random, 0x5F) : 1 + HcRandomBelow(random, 255));
  }
}

// A well-formed request of type 1 or 2 whose block lies inside it; `room` bytes at most.
void AppendValid(HcRandom* random, uint32_t room, std::vector<uint8_t>* out) {
  // Keeps 16 bytes back for the largest block offset. With a room of 300 the block has at most 300
  // - 214 - 16 = 70 bytes, so header, offset and block fill 300 at the most. The caller must offer
  // room for at least the header.
  const uint32_t maxBlock = room > WIRE_HEADER + 16 ? room - WIRE_HEADER - 16 : 0;
  const uint32_t blockSize = HcRandomBelow(random, 3) == 0 ? 0 : HcRandomBelow(random, maxBlock < 600 ? maxBlock + 1 : 600);
  // An empty block may claim any offset, as no bytes lie there and the total leaves it out.
  const uint32_t blockOffset = blockSize == 0 ? HcRandomNext(random) : HcRandomBelow(random, 17);
  const uint32_t total = WIRE_HEADER + (blockSize == 0 ? 0 : blockOffset + blockSize);
  const size_t start = out->size();
  out->resize(start + total, 0);
  uint8_t* request = out->data() + start;
  const uint8_t type = static_cast<uint8_t>(WIRE_IDENTITY + HcRandomBelow(random, 2));
  request[0] = type;
  Put32(out, start, AT_TOTAL_LENGTH, total);
  Put32(out, start, AT_OPAQUE_A, HcRandomNext(random));
  Put32(out, start, AT_EAP_TYPE, HcRandomBelow(random, 2) == 0 ? 25 : HcRandomBelow(random, 40));
  Put32(out, start, AT_OPAQUE_B, HcRandomNext(random));
  FillText(random, request + AT_CONNECTION_NAME, 131);
  FillText(random, request + AT_SSID, 32);
  Put32(out, start, AT_SSID_LENGTH, HcRandomBelow(random, 2) == 0 ? 0 : EdgeOrRandom(random));
  Put32(out, start, AT_EAP_FLAGS, HcRandomNext(random));
  // Each size field is followed by its offset field 4 bytes on, which is why `sizeAt + 4` works
  // for either pair.
  const uint32_t sizeAt = type == WIRE_IDENTITY ? AT_CONN_SIZE : AT_UI_SIZE;
  Put32(out, start, sizeAt, blockSize);
  Put32(out, start, sizeAt + 4, blockOffset);
  // The other pairs are not read in a request: anything goes.
  const uint32_t otherAt = type == WIRE_IDENTITY ? AT_UI_SIZE : AT_CONN_SIZE;
  Put32(out, start, otherAt, EdgeOrRandom(random));
  Put32(out, start, otherAt + 4, EdgeOrRandom(random));
  Put32(out, start, AT_USER_SIZE, EdgeOrRandom(random));
  Put32(out, start, AT_USER_OFFSET, EdgeOrRandom(random));
  for (uint32_t i = WIRE_HEADER; i < total; ++i) request[i] = static_cast<uint8_t>(HcRandomNext(random));
}

// A valid request, then one or more header fields given hostile values; the bytes written are
// the request's own (or cut short), so lengths and contents disagree.
void AppendMutated(HcRandom* random, uint32_t room, std::vector<uint8_t>* out) {
  // Marks where this request begins, so the changes below leave earlier requests in the batch
  // alone.
  const size_t start = out->size();
  AppendValid(random, room, out);
  static const uint32_t fields[] = {AT_TOTAL_LENGTH, AT_CONN_SIZE, AT_CONN_OFFSET, AT_UI_SIZE, AT_UI_OFFSET,
                                    AT_SSID_LENGTH, AT_EAP_TYPE, AT_USER_SIZE, AT_USER_OFFSET};
  // One to three changes; the same field can be drawn twice, and then the later value stands.
  const uint32_t mutations = 1 + HcRandomBelow(random, 3);
  for (uint32_t m = 0; m < mutations; ++m) {
    const uint32_t field = fields[HcRandomBelow(random, sizeof fields / sizeof fields[0])];
    uint32_t value = EdgeOrRandom(random);
    if (field == AT_TOTAL_LENGTH && HcRandomBelow(random, 3) == 0) {
      // Short of or just past what was written.
      const uint32_t written = static_cast<uint32_t>(out->size() - start);
      // The draw of 0 to 8 less 4 lands within four bytes of the truth: for 300 bytes written, 296
      // to 304.
      value = written + HcRandomBelow(random, 9) - 4;
    }
    Put32(out, start, field, value);
  }
  if (HcRandomBelow(random, 4) == 0) (*out)[start] = static_cast<uint8_t>(HcRandomNext(random));  // any type
  if (HcRandomBelow(random, 6) == 0) {
    // A block that ends just past its request or just inside it.
    const uint32_t total = WireLoad32(out->data() + start + AT_TOTAL_LENGTH);
    // Reads the type byte after it may have been replaced above; any type but the interactive one
    // uses the connection pair.
    const uint32_t sizeAt = (*out)[start] == WIRE_INTERACTIVE_UI ? AT_UI_SIZE : AT_CONN_SIZE;
    const uint32_t offset = HcRandomBelow(random, 32);
    Put32(out, start, sizeAt + 4, offset);
    // For a total of 300 and an offset of 10, the size is 75, 76 or 77, so the block ends one byte
    // before, at or after the total. A total already mutated to a tiny value wraps round to a huge
    // size.
    Put32(out, start, sizeAt, total - WIRE_HEADER - offset + HcRandomBelow(random, 3) - 1);
  }
  if (HcRandomBelow(random, 5) == 0 && out->size() - start > 1) {
    // Keeps at least one byte and drops at least one. This has to be the last step, since the
    // writes above need the whole header in place.
    out->resize(start + 1 + HcRandomBelow(random, static_cast<uint32_t>(out->size() - start - 1)));  // cut short
  }
}

// Counts from the start of the batch, not of the vector. A batch already past WIRE_READ_MAX would
// wrap to a huge room, so appenders must keep to the room they are given.
uint32_t RoomLeft(const std::vector<uint8_t>* out, size_t batchStart) {
  return WIRE_READ_MAX - static_cast<uint32_t>(out->size() - batchStart);
}

}  // namespace

void HcMakeFullBatch(HcRandom* random, std::vector<uint8_t>* out) {
  const size_t batchStart = out->size();
  out->resize(batchStart + WIRE_READ_MAX, 0);
  uint8_t* request = out->data() + batchStart;
  // Noise goes only behind the header; header fields not set below stay zero.
  for (uint32_t i = WIRE_HEADER; i < WIRE_READ_MAX; ++i) request[i] = static_cast<uint8_t>(HcRandomNext(random));
  request[0] = static_cast<uint8_t>(WIRE_IDENTITY + HcRandomBelow(random, 2));
  const uint32_t sizeAt = request[0] == WIRE_IDENTITY ? AT_CONN_SIZE : AT_UI_SIZE;
  const uint32_t offset = HcRandomBelow(random, 64);
  // The block ends at the buffer's last byte, one before it or one past it.
  const uint32_t size = WIRE_READ_MAX - WIRE_HEADER - offset + HcRandomBelow(random, 3) - 1;
  Put32(out, batchStart, AT_TOTAL_LENGTH, HcRandomBelow(random, 4) == 0 ? EdgeOrRandom(random) : WIRE_READ_MAX);
  Put32(out, batchStart, sizeAt, size);
  Put32(out, batchStart, sizeAt + 4, offset);
  Put32(out, batchStart, AT_EAP_TYPE, 25);
}

void HcMakeTinyBatch(HcRandom* random, std::vector<uint8_t>* out) {
  const uint32_t kTiny = 11;
  const size_t batchStart = out->size();
  out->resize(batchStart + WIRE_READ_MAX, 0);
  for (uint32_t at = 0; at + kTiny <= WIRE_READ_MAX; at += kTiny) {
    uint8_t* request = out->data() + batchStart + at;
    request[0] = WIRE_IDENTITY;
    WireStore32(request + AT_TOTAL_LENGTH, kTiny);
    // Bytes 5 and 6 stay zero: they are the connection data's size in the header of the
    // request 17 before, which must have no block to be accepted.
    for (uint32_t i = 7; i < kTiny; ++i) request[i] = static_cast<uint8_t>(HcRandomNext(random));
  }
}

int HcMakeBatch(HcRandom* random, std::vector<uint8_t>* out) {
  const size_t batchStart = out->size();
  // Weighted so that the noise outnumbers the requests that the program accepts (each of
  // which shows the balloon, the slow part of a read).
  static const uint8_t kindWeights[BATCH_KIND_COUNT] = {22, 8, 26, 16, 16, 12};
  // The weights add up to 100, the bound of this draw; change them together.
  uint32_t pick = HcRandomBelow(random, 100);
  // Walks the weights, taking each off the pick: 50 becomes 28, then 20, which is below 26, so the
  // kind is BATCH_MUTATED_REQUEST.
  int kind = 0;
  while (kind < BATCH_KIND_COUNT - 1 && pick >= kindWeights[kind]) pick -= kindWeights[kind++];
  switch (kind) {
    case BATCH_RANDOM_BYTES: {
      const uint32_t length = 1 + HcRandomBelow(random, HcRandomBelow(random, 4) == 0 ? 4096 : 600);
      for (uint32_t i = 0; i < length; ++i) out->push_back(static_cast<uint8_t>(HcRandomNext(random)));
      break;
    }
    case BATCH_VALID_REQUEST:
      AppendValid(random, WIRE_READ_MAX, out);
      break;
    case BATCH_MUTATED_REQUEST:
      AppendMutated(random, WIRE_READ_MAX, out);
      break;
    case BATCH_SEVERAL_REQUESTS: {
      const uint32_t count = 2 + HcRandomBelow(random, 18);
      // Stops early once fewer than 230 bytes are left, so a batch can hold fewer requests than
      // drawn.
      for (uint32_t i = 0; i < count && RoomLeft(out, batchStart) >= WIRE_HEADER + 16; ++i) {
        const uint32_t room = RoomLeft(out, batchStart);
        if (HcRandomBelow(random, 2) == 0) {
          AppendMutated(random, room, out);
        } else {
          AppendValid(random, room, out);
        }
      }
      break;
    }
    case BATCH_SHORT_TAIL: {
      if (HcRandomBelow(random, 3) == 0) {
        for (uint32_t i = 0; i < WIRE_HEADER - 1; ++i) out->push_back(static_cast<uint8_t>(HcRandomNext(random)));
        if (HcRandomBelow(random, 2) == 0) (*out)[batchStart] = WIRE_IDENTITY;
        break;
      }
      const uint32_t count = 1 + HcRandomBelow(random, 4);
      // Each request gets the room less one header, so the tail of at most 213 bytes still fits
      // behind the last one.
      for (uint32_t i = 0; i < count && RoomLeft(out, batchStart) >= 2 * WIRE_HEADER + 16; ++i) {
        AppendValid(random, RoomLeft(out, batchStart) - WIRE_HEADER, out);
      }
      const uint32_t tail = 1 + HcRandomBelow(random, WIRE_HEADER - 1);
      for (uint32_t i = 0; i < tail && RoomLeft(out, batchStart) > 0; ++i) {
        // The tail opens with a request type, 1 or 2, so it reads like the start of a request that
        // breaks off.
        out->push_back(static_cast<uint8_t>(i == 0 ? 1 + HcRandomBelow(random, 2) : HcRandomNext(random)));
      }
      break;
    }
    default:  // BATCH_FULL_BUFFER
      HcMakeFullBatch(random, out);
      break;
  }
  if (out->size() == batchStart) out->push_back(0);  // never an empty write
  if (out->size() - batchStart > WIRE_READ_MAX) out->resize(batchStart + WIRE_READ_MAX);
  return kind;
}
