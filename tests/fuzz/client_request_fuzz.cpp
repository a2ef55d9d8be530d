// Fuzz harness of the client library's request builders, in a round trip through the
// program's own reading of a request: the library builds a request from typed fields, the
// program's splitter takes it out of a pipe read and its accept check locates the input
// block, and every field must come back out as it went in. Fields the builder refuses must
// be exactly those that do not fit, with the refusal the header names. The texts of the codes
// are taken for any int (the first opaque value).
//
// Input: byte 0 chooses the builder (bit 0: 0 identity, 1 interactive-UI) and whether the read
// holds the request twice (bit 1); then opaqueA, eapType, opaqueB and eapFlags (32-bit
// little-endian), the name's byte count and the SSID's (one byte each), the name's bytes (up
// to its first NUL is the text the builder sees), the SSID's bytes, and the input block.
#include <stdint.h>
#include <string.h>

#include <string>

#include "channel/batch_split.h"
#include "channel/message_format.h"
#include "fuzz_check.h"
#include "veskel_client.h"

namespace {

struct Dispatch {
  uint32_t count;
  uint32_t starts[2];
  uint8_t types[2];
};

void Record(void* context, const uint8_t* request, uint32_t start) {
  Dispatch* dispatch = static_cast<Dispatch*>(context);
  FUZZ_CHECK(dispatch->count < 2);
  dispatch->starts[dispatch->count] = start;
  dispatch->types[dispatch->count] = request[0];
  ++dispatch->count;
}

uint32_t Take32(const uint8_t* at) { return LoadLe32(at); }

// Every field of the request that begins `start` bytes into `read` against the fields.
void CheckRequest(const uint8_t (&read)[PIPE_BUFFER_SIZE], uint32_t start, uint8_t msgType,
                  const VcRequestFields& fields, size_t nameLength) {
  const RequestHeader* header = reinterpret_cast<const RequestHeader*>(read + start);
  FUZZ_CHECK(header->msgType == msgType);
  FUZZ_CHECK(GetLe32(header->totalLength) == HEADER_SIZE + fields.dataSize);
  FUZZ_CHECK(GetLe32(header->opaqueA) == fields.opaqueA && GetLe32(header->opaqueB) == fields.opaqueB);
  FUZZ_CHECK(GetLe32(header->eapType) == fields.eapType && GetLe32(header->eapFlags) == fields.eapFlags);
  // The name and the SSID with zeros after them, up to the end of their fields.
  FUZZ_CHECK(memcmp(header->connectionName, fields.connectionName, nameLength) == 0);
  for (size_t i = nameLength; i < sizeof header->connectionName; ++i) FUZZ_CHECK(header->connectionName[i] == 0);
  FUZZ_CHECK(GetLe32(header->ssidLength) == fields.ssidLength);
  FUZZ_CHECK(fields.ssidLength == 0 || memcmp(header->ssid, fields.ssid, fields.ssidLength) == 0);
  for (size_t i = fields.ssidLength; i < sizeof header->ssid; ++i) FUZZ_CHECK(header->ssid[i] == 0);
  // The block right after the header, on its road's pair; the other pairs 0.
  const uint32_t conn = msgType == REQUEST_IDENTITY ? fields.dataSize : 0;
  const uint32_t ui = msgType == REQUEST_INTERACTIVE_UI ? fields.dataSize : 0;
  FUZZ_CHECK(GetLe32(header->connDataSize) == conn && GetLe32(header->connDataOffset) == 0);
  FUZZ_CHECK(GetLe32(header->userDataSize) == 0 && GetLe32(header->userDataOffset) == 0);
  FUZZ_CHECK(GetLe32(header->uiDataSize) == ui && GetLe32(header->uiDataOffset) == 0);
  InputBlock block;
  FUZZ_CHECK(LocateInputBlock(header, start, &block) == 1);
  FUZZ_CHECK(block.size == fields.dataSize);
  if (block.size > 0) {
    FUZZ_CHECK(block.start == HEADER_SIZE);
    FUZZ_CHECK(memcmp(read + start + block.start, fields.data, block.size) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
  const size_t fixed = 1 + 16 + 2;
  if (inputSize < fixed) return 0;
  const int interactive = input[0] & 1;
  const int twice = (input[0] >> 1) & 1;
  size_t at = fixed;
  const size_t nameBytes = input[17] < inputSize - at ? input[17] : inputSize - at;
  const std::string name(reinterpret_cast<const char*>(input + at), nameBytes);
  at += nameBytes;
  const size_t ssidBytes = input[18] < inputSize - at ? input[18] : inputSize - at;
  const uint8_t* ssid = input + at;
  at += ssidBytes;

  VcRequestFields fields = VcRequestFields();
  fields.opaqueA = Take32(input + 1);
  fields.eapType = Take32(input + 5);
  fields.opaqueB = Take32(input + 9);
  fields.eapFlags = Take32(input + 13);
  fields.connectionName = name.c_str();  // the text up to its first NUL
  fields.ssid = ssidBytes > 0 ? ssid : nullptr;
  fields.ssidLength = static_cast<uint32_t>(ssidBytes);
  fields.data = inputSize > at ? input + at : nullptr;
  fields.dataSize = static_cast<uint32_t>(inputSize - at);
  const size_t nameLength = strlen(name.c_str());

  uint8_t out[PIPE_BUFFER_SIZE];
  uint32_t length = 0;
  const VcResult result = interactive ? VcBuildInteractiveUiRequest(&fields, out, sizeof out, &length)
                                      : VcBuildIdentityRequest(&fields, out, sizeof out, &length);
  // The texts of any int, as a log line would take them: a short text, never null.
  const int anyCode = static_cast<int>(fields.opaqueA);
  FUZZ_CHECK(VcResultText(result) != nullptr && strlen(VcResultText(anyCode)) < 160);
  FUZZ_CHECK(VcMalformedText(anyCode) != nullptr && strlen(VcMalformedText(anyCode)) < 80);
  // The refusals in the order the header gives them: name, SSID, size.
  const VcResult expected = nameLength > VC_CONNECTION_NAME_MAX    ? VC_ERROR_NAME_TOO_LONG
                            : ssidBytes > VC_SSID_MAX              ? VC_ERROR_SSID_TOO_LONG
                            : fields.dataSize > VC_DATA_MAX        ? VC_ERROR_REQUEST_TOO_LARGE
                                                                   : VC_OK;
  FUZZ_CHECK(result == expected);
  if (result != VC_OK) return 0;
  FUZZ_CHECK(length == HEADER_SIZE + fields.dataSize);

  // One pipe read holding the request, or two of them when both fit; zeros after it.
  static uint8_t read[PIPE_BUFFER_SIZE];
  memset(read, 0, sizeof read);
  memcpy(read, out, length);
  const uint32_t copies = twice && 2 * length <= PIPE_BUFFER_SIZE ? 2 : 1;
  if (copies == 2) memcpy(read + length, out, length);
  Dispatch dispatch = Dispatch();
  BatchSink sink = {&dispatch, nullptr, Record, Record};
  FUZZ_CHECK(SplitRequestBatch(read, copies * length, &sink) == 0);
  FUZZ_CHECK(dispatch.count == copies);
  const uint8_t msgType = interactive ? REQUEST_INTERACTIVE_UI : REQUEST_IDENTITY;
  for (uint32_t i = 0; i < copies; ++i) {
    FUZZ_CHECK(dispatch.starts[i] == i * length);
    FUZZ_CHECK(dispatch.types[i] == msgType);
    CheckRequest(read, dispatch.starts[i], msgType, fields, nameLength);
  }
  return 0;
}
