// Encodes the simulator's requests into pipe bytes: well-formed ones with the service side's
// client library, the others (raw bytes, header fields given by hand) with a writer of its own.
#include "sim_request.h"

#include <string.h>

#include "sim_bytes.h"
#include "sim_script.h"
#include "veskel_client.h"

// A plain `SimRequest request;` leaves its integers unset, among them the have flags and
// `fieldCount`. Call this before the first SimRequestSetField.
void SimRequestInit(SimRequest* request) {
  *request = SimRequest();
  request->msgType = REQUEST_IDENTITY;
  request->eapType = 25;
}

namespace {

// Ties a token name to the member it sets and, where SimEncodeRequest can derive the value, to the
// flag that says it was given by hand.
struct NumberField {
  const char* name;
  uint32_t SimRequest::*field;
  int SimRequest::*have;  // null: no derived default
};

const NumberField kNumberFields[] = {
    {"totalLength", &SimRequest::totalLength, &SimRequest::haveTotalLength},
    {"opaqueA", &SimRequest::opaqueA, nullptr},
    {"eapType", &SimRequest::eapType, nullptr},
    {"opaqueB", &SimRequest::opaqueB, nullptr},
    {"ssidLength", &SimRequest::ssidLength, &SimRequest::haveSsidLength},
    {"eapFlags", &SimRequest::eapFlags, nullptr},
};

// In the order of SimBlockIndex, because the index of the matching name also picks the entry in
// `request->blocks`.
const char* const kBlockNames[SIM_BLOCK_COUNT] = {"connData", "userData", "uiData"};

// `*known` separates the two ways to return 0: a bad value for a known field, with `*error` set
// here, and a name that is no block field, where the caller writes the error. The caller must set
// `*known` to 0 first.
int SetBlockField(SimRequest* request, const std::string& name, const std::string& value,
                  std::string* error, int* known) {
  for (int b = 0; b < SIM_BLOCK_COUNT; ++b) {
    const std::string base = kBlockNames[b];
    // "connDataSize" matches the base "connData" and leaves the suffix "Size". No base name begins
    // another, so at most one block can match.
    if (name.compare(0, base.size(), base) != 0) continue;
    const std::string suffix = name.substr(base.size());
    SimBlock* block = &request->blocks[b];
    if (suffix.empty()) {
      *known = 1;
      // Set even when the value is empty. SimEncodeRequest then still places the block, and
      // SimRequestIsWellFormed counts it as given.
      block->haveBytes = 1;
      return SimParseBytes(value, &block->bytes, error);
    }
    if (suffix == "Size" || suffix == "Offset") {
      *known = 1;
      uint32_t number = 0;
      if (!SimParseU32(value, &number)) {
        *error = "bad number in " + name;
        *error += "=" + value;
        return 0;
      }
      if (suffix == "Size") {
        block->haveSize = 1;
        block->size = number;
      } else {
        block->haveOffset = 1;
        block->offset = number;
      }
      return 1;
    }
  }
  return 0;
}

// The length is checked after the conversion to Latin-1, so "é" counts as one byte although it
// takes two in UTF-8. `*field` changes only on success.
int SetTextField(const std::string& value, size_t fieldSize, const std::string& name,
                 std::string* field, std::string* error) {
  std::string bytes;
  if (!SimLatin1FromUtf8(value, &bytes, error)) return 0;
  // Text that fills the field exactly is allowed and leaves no room for a NUL.
  if (bytes.size() > fieldSize) {
    *error = SimFormat("%s is longer than its %u-byte field", name.c_str(), static_cast<unsigned>(fieldSize));
    return 0;
  }
  field->swap(bytes);
  return 1;
}

}  // namespace

int SimRequestSetField(SimRequest* request, const std::string& token, std::string* error) {
  // Only the first '=' separates name and value, so a value may hold others. A token that starts
  // with '=' has no name and is refused.
  const size_t equals = token.find('=');
  if (equals == std::string::npos || equals == 0) {
    *error = "'" + token + "' is not FIELD=VALUE";
    return 0;
  }
  const std::string name = token.substr(0, equals);
  const std::string value = token.substr(equals + 1);
  if (name == "raw") {
    // Together with the `isRaw` test below this keeps raw alone in either order: this one catches
    // raw after another field, the other catches a field or a second raw after it.
    if (request->fieldCount > 0) {
      *error = "raw=HEX stands alone: put other fields in a request of their own";
      return 0;
    }
    request->isRaw = 1;
    request->fieldCount++;
    return SimParseBytes(value, &request->raw, error);
  }
  if (request->isRaw) {
    *error = "raw=HEX stands alone: '" + token + "' cannot follow it";
    return 0;
  }
  request->fieldCount++;
  if (name == "type" || name == "msgType") {
    uint32_t number = 0;
    if (!SimParseU32(value, &number) || number > 0xFF) {
      *error = "bad message type '" + value + "' (0 to 255)";
      return 0;
    }
    request->msgType = static_cast<uint8_t>(number);
    return 1;
  }
  if (name == "connectionName") {
    return SetTextField(value, sizeof(RequestHeader::connectionName), name, &request->connectionName, error);
  }
  if (name == "ssid") return SetTextField(value, sizeof(RequestHeader::ssid), name, &request->ssid, error);
  for (const NumberField& field : kNumberFields) {
    if (name != field.name) continue;
    if (!SimParseU32(value, &(request->*field.field))) {
      *error = "bad number in " + token;
      return 0;
    }
    // From here on the given value is written as it is, even if it equals the one that would be
    // derived.
    if (field.have != nullptr) request->*field.have = 1;
    return 1;
  }
  int known = 0;
  const int result = SetBlockField(request, name, value, error, &known);
  if (!known) *error = "unknown request field '" + name + "'";
  return known ? result : 0;
}

// Chooses the encoder in SimEncodeRequest: 1 leads to the client library, 0 to the simulator's own
// writer. It judges whether the library can express the request, so a totalLength given by hand
// yields 0 even when its value is right.
int SimRequestIsWellFormed(const SimRequest* request) {
  if (request->isRaw || request->haveTotalLength || request->haveSsidLength) return 0;
  if (request->msgType != REQUEST_IDENTITY && request->msgType != REQUEST_INTERACTIVE_UI) return 0;
  // Text the library takes: it fits its field with a NUL, and holds none before it.
  if (request->connectionName.size() > VC_CONNECTION_NAME_MAX || request->ssid.size() > VC_SSID_MAX) return 0;
  // The name reaches the library as a C string, which would end at the NUL and lose the rest. The
  // SSID is passed with its length and needs no such test.
  if (request->connectionName.find('\0') != std::string::npos) return 0;
  // The one block this message type may carry; bytes in either of the others, even an empty
  // string, make the request not well-formed.
  const int road = request->msgType == REQUEST_IDENTITY ? SIM_CONN_DATA : SIM_UI_DATA;
  for (int b = 0; b < SIM_BLOCK_COUNT; ++b) {
    const SimBlock& block = request->blocks[b];
    if (block.haveSize || block.haveOffset || (b != road && block.haveBytes)) return 0;
  }
  return request->blocks[road].bytes.size() <= VC_DATA_MAX;
}

namespace {

// Relies on SimRequestIsWellFormed having returned 1: the block choice treats every type other
// than identity as interactive UI. `fields` only points into `request`, which must stay unchanged
// until the build call returns.
int EncodeWithLibrary(const SimRequest* request, std::vector<uint8_t>* out, std::string* error) {
  const SimBlock& block = request->blocks[request->msgType == REQUEST_IDENTITY ? SIM_CONN_DATA : SIM_UI_DATA];
  VcRequestFields fields = VcRequestFields();
  fields.opaqueA = request->opaqueA;
  fields.eapType = request->eapType;
  fields.opaqueB = request->opaqueB;
  fields.connectionName = request->connectionName.c_str();
  fields.ssid = reinterpret_cast<const uint8_t*>(request->ssid.data());
  fields.ssidLength = static_cast<uint32_t>(request->ssid.size());
  fields.eapFlags = request->eapFlags;
  fields.data = block.bytes.data();
  fields.dataSize = static_cast<uint32_t>(block.bytes.size());
  // Built in a local buffer first, so `out` gains nothing when the library refuses.
  uint8_t bytes[VC_MESSAGE_MAX];
  uint32_t length = 0;
  const VcResult result = request->msgType == REQUEST_IDENTITY
                              ? VcBuildIdentityRequest(&fields, bytes, sizeof bytes, &length)
                              : VcBuildInteractiveUiRequest(&fields, bytes, sizeof bytes, &length);
  if (result != VC_OK) {
    *error = std::string("the client library refuses the request: ") + VcResultText(result);
    return 0;
  }
  out->insert(out->end(), bytes, bytes + length);
  return 1;
}

}  // namespace

int SimEncodeRequest(const SimRequest* request, std::vector<uint8_t>* out, std::string* error) {
  if (request->isRaw) {
    out->insert(out->end(), request->raw.begin(), request->raw.end());
    return 1;
  }
  if (SimRequestIsWellFormed(request)) return EncodeWithLibrary(request, out, error);
  // 64 bits wide so that the sum below cannot wrap: offset 0xFFFFFFFF plus 1 byte is 0x100000000
  // and is refused, where 32-bit arithmetic would give 0 and pass.
  const uint64_t kMaxDataArea = 65536;
  RequestHeader header;
  // The zeros pad a connection name or SSID that is shorter than its field.
  memset(&header, 0, sizeof header);
  std::vector<uint8_t> data;
  uint32_t offsets[SIM_BLOCK_COUNT] = {0, 0, 0};
  for (int b = 0; b < SIM_BLOCK_COUNT; ++b) {
    const SimBlock& block = request->blocks[b];
    // Without bytes an offset goes into the header alone and the data area does not grow. That is
    // how a request can point far outside its own data.
    if (!block.haveBytes) {
      offsets[b] = block.haveOffset ? block.offset : 0;
      continue;
    }
    // Without an offset the block starts at the end of the data so far. With 4 bytes of connData
    // at offset 10 the area is 14 bytes long, and userData then starts at 14.
    const uint64_t at = block.haveOffset ? block.offset : data.size();
    if (at + block.bytes.size() > kMaxDataArea) {
      *error = SimFormat("%s would lie beyond 65536 bytes of data; set its offset without bytes instead",
                         kBlockNames[b]);
      return 0;
    }
    // Gaps are filled with zeros. A block placed over an earlier one overwrites it, and the area
    // never shrinks.
    if (data.size() < at + block.bytes.size()) data.resize(static_cast<size_t>(at + block.bytes.size()), 0);
    // An empty block at the end of the area has no element to point at, so the copy is skipped.
    if (!block.bytes.empty()) memcpy(&data[static_cast<size_t>(at)], block.bytes.data(), block.bytes.size());
    offsets[b] = static_cast<uint32_t>(at);
  }
  // Rows in the order of SimBlockIndex, each with the size before the offset, as the loop below
  // expects.
  LeU32* pairs[SIM_BLOCK_COUNT][2] = {{&header.connDataSize, &header.connDataOffset},
                                      {&header.userDataSize, &header.userDataOffset},
                                      {&header.uiDataSize, &header.uiDataOffset}};
  for (int b = 0; b < SIM_BLOCK_COUNT; ++b) {
    const SimBlock& block = request->blocks[b];
    SetLe32(pairs[b][0], block.haveSize ? block.size : static_cast<uint32_t>(block.bytes.size()));
    SetLe32(pairs[b][1], offsets[b]);
  }
  header.msgType = request->msgType;
  // Counts the bytes really placed, not the sizes claimed: uiDataSize=500 without uiData still
  // gives a total of HEADER_SIZE.
  SetLe32(&header.totalLength, request->haveTotalLength ? request->totalLength
                                                        : HEADER_SIZE + static_cast<uint32_t>(data.size()));
  SetLe32(&header.opaqueA, request->opaqueA);
  SetLe32(&header.eapType, request->eapType);
  SetLe32(&header.opaqueB, request->opaqueB);
  // These copies have no bounds check of their own. SetTextField keeps both strings within their
  // fields, and code that fills a SimRequest in another way must do the same.
  memcpy(header.connectionName, request->connectionName.data(), request->connectionName.size());
  memcpy(header.ssid, request->ssid.data(), request->ssid.size());
  // strlen of the SSID text; the text holds no NUL, and a full 33-byte field has none either.
  SetLe32(&header.ssidLength, request->haveSsidLength ? request->ssidLength
                                                      : static_cast<uint32_t>(request->ssid.size()));
  SetLe32(&header.eapFlags, request->eapFlags);
  const uint8_t* headerBytes = reinterpret_cast<const uint8_t*>(&header);
  out->insert(out->end(), headerBytes, headerBytes + HEADER_SIZE);
  out->insert(out->end(), data.begin(), data.end());
  return 1;
}

namespace {

// 1 when the `size` bytes are a request the library would build from the fields they carry.
int IsLibraryRequest(const uint8_t* bytes, uint32_t size) {
  // The caller must have made sure that `size` lies between HEADER_SIZE and VC_MESSAGE_MAX; the
  // header is read and the data size subtracted without a further test.
  const RequestHeader* header = reinterpret_cast<const RequestHeader*>(bytes);
  // One byte longer than the field, so the name ends in a NUL even when the field is full.
  char name[sizeof header->connectionName + 1] = {};
  memcpy(name, header->connectionName, sizeof header->connectionName);
  VcRequestFields fields = VcRequestFields();
  fields.opaqueA = GetLe32(header->opaqueA);
  fields.eapType = GetLe32(header->eapType);
  fields.opaqueB = GetLe32(header->opaqueB);
  fields.connectionName = name;
  fields.ssid = reinterpret_cast<const uint8_t*>(header->ssid);
  fields.ssidLength = GetLe32(header->ssidLength);
  fields.eapFlags = GetLe32(header->eapFlags);
  // Everything after the header is offered as the single block of the message type. The block
  // sizes and offsets in the header are not passed on, so it is the comparison at the end that
  // checks them.
  fields.data = bytes + HEADER_SIZE;
  fields.dataSize = size - HEADER_SIZE;
  uint8_t built[VC_MESSAGE_MAX];
  uint32_t length = 0;
  const VcResult result = header->msgType == REQUEST_IDENTITY
                              ? VcBuildIdentityRequest(&fields, built, sizeof built, &length)
                          : header->msgType == REQUEST_INTERACTIVE_UI
                              ? VcBuildInteractiveUiRequest(&fields, built, sizeof built, &length)
                              : VC_ERROR_ARGUMENT;
  // The lengths are compared first, so memcmp reads only bytes the library has written.
  return result == VC_OK && length == size && memcmp(built, bytes, size) == 0;
}

}  // namespace

int SimNewestWellFormedRequest(const std::vector<uint8_t>& batch, std::vector<uint8_t>* request) {
  int found = 0;
  size_t at = 0;
  // `at` never passes the end of the batch, because a total larger than the rest stops the walk.
  // The subtraction therefore cannot wrap.
  while (batch.size() - at >= HEADER_SIZE) {
    // The total length follows the one-byte message type, hence the + 1.
    const uint32_t total = LoadLe32(&batch[at] + 1);
    // A total of 0 would keep the walk in place for ever. After a bad length the next request's
    // start is unknown, so the walk ends, but a request found before it still counts.
    if (total < HEADER_SIZE || total > batch.size() - at) break;
    // A request that is too long or differs from the library's is stepped over, not treated as the
    // end. Each later match replaces the copy, which leaves the newest one.
    if (total <= VC_MESSAGE_MAX && IsLibraryRequest(&batch[at], total)) {
      request->assign(batch.begin() + static_cast<std::ptrdiff_t>(at),
                      batch.begin() + static_cast<std::ptrdiff_t>(at + total));
      found = 1;
    }
    at += total;
  }
  return found;
}

// Lines are encoded as they are read. When one fails, `out` and `*count` keep what the lines
// before it added, so a caller that wants all or nothing must discard them.
int SimEncodeRequestText(const std::string& text, std::vector<uint8_t>* out, uint32_t* count,
                         std::string* error) {
  size_t start = 0;
  unsigned lineNumber = 0;
  // With "a\nb", size 3, `start` goes 0, 2, 4 and the loop ends after two lines. A text that ends
  // in a line end yields one more, empty line, which is skipped below.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // Counted before empty lines are skipped, so the number in an error is the line's place in the
    // file.
    ++lineNumber;
    start = end + 1;
    std::vector<std::string> tokens;
    if (!SimSplitTokens(line, &tokens, error)) {
      *error = SimFormat("line %u: ", lineNumber) + *error;
      return 0;
    }
    if (tokens.empty()) continue;
    // A fresh request for each line, so no field or flag carries over from the line before.
    SimRequest request;
    SimRequestInit(&request);
    for (const std::string& token : tokens) {
      if (!SimRequestSetField(&request, token, error)) {
        *error = SimFormat("line %u: ", lineNumber) + *error;
        return 0;
      }
    }
    if (!SimEncodeRequest(&request, out, error)) {
      *error = SimFormat("line %u: ", lineNumber) + *error;
      return 0;
    }
    ++*count;
  }
  return 1;
}
