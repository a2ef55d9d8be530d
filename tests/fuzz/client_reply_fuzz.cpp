// Fuzz harness of the client library's reply parser, in two modes chosen by the first byte.
//
// Bit 0 clear: the rest is a reply as received. It is parsed from a heap block of exactly its
// size (a read past it is reported) and the result is compared with a model of the three
// reply forms written here from the protocol, apart from the parser: which form, whether it
// is well-formed, and where its data lie.
//
// Bit 0 set: a round trip through the program's reply builders. Bits 1-2 choose the builder
// (0 failure, 1 identity, else interactive-UI), then come the 214 request header bytes, two
// 32-bit little-endian sizes (folded into a reply's room) and the data. The request's msgType
// is set to its road, the reply built, parsed, and every field that went in must come out.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "channel/message_format.h"
#include "channel/reply_builder.h"
#include "fuzz_check.h"
#include "veskel_client.h"

namespace {

uint32_t At32(const uint8_t* bytes, size_t at) { return LoadLe32(bytes + at); }

// What the protocol says of `count` received bytes: the form, and for a well-formed identity
// or interactive-UI reply the data ranges as offsets into the bytes.
struct Model {
  int kind;  // VcReplyKind
  uint64_t userAt, userSize, identityAt, identityBytes, uiAt, uiSize;
};

Model ModelOf(const uint8_t* bytes, size_t count) {
  Model model = Model();
  model.kind = VC_REPLY_MALFORMED;
  if (count < 214 || count > 4096 || At32(bytes, 1) != count) return model;
  const uint64_t area = count - 214;  // totalLength - 214
  const uint64_t userSize = At32(bytes, 198), userOffset = At32(bytes, 202);
  const uint64_t uiSize = At32(bytes, 206), uiOffset = At32(bytes, 210);
  switch (bytes[0]) {
    case 0:
      // The header and nothing else; all three pairs are echoes.
      if (count == 214) model.kind = VC_REPLY_FAILURE;
      break;
    case 1: {
      // User data from 214, uiDataOffset bytes of it; the identity from there to the end,
      // whole UTF-16 units. A size is checked only where its block holds bytes.
      if (userOffset != 0 || uiOffset > area) break;
      const uint64_t identityBytes = area - uiOffset;
      if (identityBytes % 2 != 0) break;
      if (uiOffset != 0 && userSize != uiOffset) break;
      if (identityBytes != 0 && 2 * uiSize != identityBytes) break;
      model.kind = VC_REPLY_IDENTITY;
      model.userAt = 214;
      model.userSize = uiOffset;
      model.identityAt = 214 + uiOffset;
      model.identityBytes = identityBytes;
      break;
    }
    case 2:
      // The output fills the data area at offset 0; an empty one leaves uiDataSize echoed.
      if (uiOffset != 0 || (area != 0 && 214 + uiOffset + uiSize != count)) break;
      model.kind = VC_REPLY_INTERACTIVE_UI;
      model.uiAt = 214;
      model.uiSize = area;
      break;
    default:
      break;
  }
  return model;
}

void CheckAt(const uint8_t* pointer, const uint8_t* base, uint64_t at, uint64_t size, uint32_t parsedSize) {
  FUZZ_CHECK(parsedSize == size);
  FUZZ_CHECK(pointer == base + at);
}

void FuzzParse(const uint8_t* input, size_t inputSize) {
  uint8_t* bytes = static_cast<uint8_t*>(malloc(inputSize == 0 ? 1 : inputSize));
  FUZZ_CHECK(bytes != nullptr);
  if (inputSize > 0) memcpy(bytes, input, inputSize);
  VcReply reply;
  const VcResult result = VcParseReply(bytes, inputSize, &reply);
  const Model model = ModelOf(bytes, inputSize);
  FUZZ_CHECK(reply.kind == model.kind);
  FUZZ_CHECK((result == VC_OK) == (model.kind != VC_REPLY_MALFORMED));
  FUZZ_CHECK((reply.malformed == VC_MALFORMED_NONE) == (result == VC_OK));
  FUZZ_CHECK(reply.haveHeader == (inputSize >= 214 ? 1 : 0));
  if (reply.haveHeader) {
    FUZZ_CHECK(reply.header.msgType == bytes[0]);
    FUZZ_CHECK(reply.header.totalLength == At32(bytes, 1));
    FUZZ_CHECK(reply.header.opaqueA == At32(bytes, 5) && reply.header.opaqueB == At32(bytes, 13));
    FUZZ_CHECK(reply.header.uiDataOffset == At32(bytes, 210));
    FUZZ_CHECK(memcmp(reply.header.connectionName, bytes + 17, 132) == 0 && reply.header.connectionName[132] == 0);
    FUZZ_CHECK(memcmp(reply.header.ssid, bytes + 149, 33) == 0 && reply.header.ssid[33] == 0);
  }
  if (model.kind == VC_REPLY_IDENTITY) {
    CheckAt(reply.userData, bytes, model.userAt, model.userSize, reply.userDataSize);
    CheckAt(reply.identity, bytes, model.identityAt, model.identityBytes, 2 * reply.identityLength);
  } else {
    FUZZ_CHECK(reply.userData == nullptr && reply.identity == nullptr && reply.identityLength == 0);
  }
  if (model.kind == VC_REPLY_INTERACTIVE_UI) {
    CheckAt(reply.uiData, bytes, model.uiAt, model.uiSize, reply.uiDataSize);
  } else {
    FUZZ_CHECK(reply.uiData == nullptr && reply.uiDataSize == 0);
  }
  free(bytes);
}

void FuzzRoundTrip(const uint8_t* input, size_t inputSize) {
  const size_t fixed = 1 + HEADER_SIZE + 8;
  if (inputSize < fixed) return;
  const int builder = (input[0] >> 1) & 3;
  uint8_t request[HEADER_SIZE];
  memcpy(request, input + 1, HEADER_SIZE);
  request[0] = builder == 1 ? REQUEST_IDENTITY : REQUEST_INTERACTIVE_UI;
  const uint32_t first = At32(input, 1 + HEADER_SIZE) % (REPLY_DATA_ROOM + 1);
  const uint32_t second = At32(input, 1 + HEADER_SIZE + 4) % (REPLY_DATA_ROOM / 2 + 1);
  // The blocks the builders copy from, filled from the data repeated.
  uint8_t block[REPLY_DATA_ROOM] = {};
  const uint8_t* data = input + fixed;
  const size_t dataSize = inputSize - fixed;
  for (size_t i = 0; i < sizeof block; ++i) block[i] = dataSize > 0 ? data[i % dataSize] : static_cast<uint8_t>(i);
  uint16_t units[REPLY_DATA_ROOM / 2];
  for (size_t i = 0; i < REPLY_DATA_ROOM / 2; ++i) units[i] = static_cast<uint16_t>(block[2 * i] | block[2 * i + 1] << 8);

  uint8_t* out = static_cast<uint8_t*>(malloc(PIPE_BUFFER_SIZE));
  FUZZ_CHECK(out != nullptr);
  const RequestHeader* header = reinterpret_cast<const RequestHeader*>(request);
  uint32_t length = 0;
  int built = 0;
  int kind = VC_REPLY_FAILURE;
  if (builder == 0) {
    built = BuildFailureReply(header, out, &length);
  } else if (builder == 1) {
    built = BuildIdentityReply(header, block, first, units, second, out, &length);
    kind = VC_REPLY_IDENTITY;
  } else {
    built = BuildInteractiveUiReply(header, block, first, out, &length);
    kind = VC_REPLY_INTERACTIVE_UI;
  }
  if (built) {
    // Exactly the reply's bytes: a read past them is reported.
    uint8_t* bytes = static_cast<uint8_t*>(malloc(length));
    FUZZ_CHECK(bytes != nullptr);
    memcpy(bytes, out, length);
    VcReply reply;
    FUZZ_CHECK(VcParseReply(bytes, length, &reply) == VC_OK);
    FUZZ_CHECK(reply.kind == kind);
    FUZZ_CHECK(VcCheckReplyAnswers(&reply, request, sizeof request) == VC_OK);
    FUZZ_CHECK(reply.header.opaqueA == At32(request, 5) && reply.header.eapType == At32(request, 9));
    FUZZ_CHECK(memcmp(reply.header.connectionName, request + 17, 132) == 0);
    if (kind == VC_REPLY_IDENTITY) {
      FUZZ_CHECK(reply.userDataSize == first && memcmp(reply.userData, block, first) == 0);
      FUZZ_CHECK(reply.identityLength == second);
      for (size_t i = 0; i < second; ++i) {
        FUZZ_CHECK((reply.identity[2 * i] | reply.identity[2 * i + 1] << 8) == units[i]);
      }
    } else if (kind == VC_REPLY_INTERACTIVE_UI) {
      FUZZ_CHECK(reply.uiDataSize == first && memcmp(reply.uiData, block, first) == 0);
    }
    free(bytes);
  } else {
    // Only an identity over the room is refused, which the program never sends.
    FUZZ_CHECK(builder == 1 && first + 2ull * second > REPLY_DATA_ROOM);
  }
  free(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
  if (inputSize == 0) return 0;
  if (input[0] & 1) {
    FuzzRoundTrip(input, inputSize);
  } else {
    FuzzParse(input + 1, inputSize - 1);
  }
  return 0;
}
