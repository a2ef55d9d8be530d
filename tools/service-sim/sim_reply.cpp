// Decodes (with the service side's client library) and prints the replies the simulator reads.
#include "sim_reply.h"

#include "channel/message_format.h"
#include "sim_bytes.h"
#include "veskel_client.h"

namespace {

// The kind FIELD_NUMBER is what lets SimReplyMatches compare by value instead of by digits, so
// `asHex` changes how the field prints but not how it is matched.
void AddNumber(SimReply* reply, const char* key, uint32_t value, int asHex) {
  reply->fields.push_back({key, asHex ? SimFormat("0x%08x", value) : SimFormat("%u", value), FIELD_NUMBER});
}

// Stores two digits per byte with nothing between them. SimFormatReplyHuman relies on that when it
// halves the length to get the byte count.
void AddHex(SimReply* reply, const char* key, const uint8_t* bytes, size_t count) {
  std::string hex;
  SimAppendHex(&hex, bytes, count);
  reply->fields.push_back({key, hex, FIELD_HEX});
}

// The first field with the key wins. The pointer leads into the reply's vector, so it holds only
// until a field is added or the reply is cleared.
const SimField* FindField(const SimReply* reply, const std::string& key) {
  for (const SimField& field : reply->fields) {
    if (field.key == key) return &field;
  }
  return nullptr;
}

}  // namespace

int SimDecodeReply(const uint8_t* bytes, size_t count, SimReply* reply) {
  // Returns before anything is cleared, so a reply that was decoded earlier keeps its fields.
  if (count < HEADER_SIZE) return 0;
  // The service side's own parser decides what the reply is; a malformed one is still shown
  // whole, with the parser's reason.
  VcReply parsed;
  VcParseReply(bytes, count, &parsed);
  const VcHeader& header = parsed.header;
  // Lets one SimReply be used again. It also drops an `answers` field, so SimAddAnswerField has to
  // be called after this function.
  reply->fields.clear();
  const char* kind = parsed.kind == VC_REPLY_FAILURE          ? "failure"
                     : parsed.kind == VC_REPLY_IDENTITY       ? "identity"
                     : parsed.kind == VC_REPLY_INTERACTIVE_UI ? "interactive"
                                                              : "malformed";
  reply->fields.push_back({"kind", kind, FIELD_TEXT});
  if (parsed.kind == VC_REPLY_MALFORMED) {
    reply->fields.push_back({"reason", SimFormat("\"%s\"", VcMalformedText(parsed.malformed)), FIELD_TEXT});
  }
  // `bytes` is what was received and `totalLength` is what the header claims. Both are shown, so a
  // reply that was cut short can be told from a whole one.
  AddNumber(reply, "bytes", static_cast<uint32_t>(count), 0);
  AddNumber(reply, "msgType", header.msgType, 0);
  AddNumber(reply, "totalLength", header.totalLength, 0);
  AddNumber(reply, "opaqueA", header.opaqueA, 1);
  AddNumber(reply, "eapType", header.eapType, 0);
  AddNumber(reply, "opaqueB", header.opaqueB, 1);
  std::string text;
  // The length given is the array's size less its last byte, not strlen, so bytes after a first
  // NUL are handed on too.
  SimAppendQuotedBytes(&text, header.connectionName, sizeof header.connectionName - 1);
  reply->fields.push_back({"connectionName", text, FIELD_TEXT});
  text.clear();
  SimAppendQuotedBytes(&text, header.ssid, sizeof header.ssid - 1);
  reply->fields.push_back({"ssid", text, FIELD_TEXT});
  AddNumber(reply, "ssidLength", header.ssidLength, 0);
  AddNumber(reply, "eapFlags", header.eapFlags, 1);
  AddNumber(reply, "connDataSize", header.connDataSize, 0);
  AddNumber(reply, "connDataOffset", header.connDataOffset, 0);
  AddNumber(reply, "userDataSize", header.userDataSize, 0);
  AddNumber(reply, "userDataOffset", header.userDataOffset, 0);
  AddNumber(reply, "uiDataSize", header.uiDataSize, 0);
  AddNumber(reply, "uiDataOffset", header.uiDataOffset, 0);

  if (parsed.kind == VC_REPLY_IDENTITY) {
    AddHex(reply, "userData", parsed.userData, parsed.userDataSize);
    text.clear();
    SimAppendQuotedUtf16Le(&text, parsed.identity, parsed.identityLength);
    reply->fields.push_back({"identity", text, FIELD_TEXT});
    AddNumber(reply, "identityLength", parsed.identityLength, 0);
  } else if (parsed.kind == VC_REPLY_INTERACTIVE_UI) {
    AddHex(reply, "uiData", parsed.uiData, parsed.uiDataSize);
  } else if (parsed.kind == VC_REPLY_MALFORMED && count > HEADER_SIZE) {
    // The data area is taken straight from the input here, in whatever state it came. A reply of
    // just a header gets no `data` field at all, so an expectation on `data` then fails as a
    // missing field.
    AddHex(reply, "data", bytes + HEADER_SIZE, count - HEADER_SIZE);
  }
  return 1;
}

// Parses the bytes a second time because SimReply keeps only printed text, while the check needs
// the parsed form. Each call appends one more field, and FindField would go on returning the
// first.
void SimAddAnswerField(SimReply* reply, const uint8_t* bytes, size_t count, const std::vector<uint8_t>& request) {
  VcReply parsed;
  VcParseReply(bytes, count, &parsed);
  const VcResult result = VcCheckReplyAnswers(&parsed, request.data(), request.size());
  const char* answer = result == VC_OK                ? "ok"
                       : result == VC_ERROR_OTHER_ROAD ? "other-road"
                       : result == VC_ERROR_NOT_ECHOED ? "not-echoed"
                                                       : "malformed";
  reply->fields.push_back({"answers", answer, FIELD_TEXT});
}

std::string SimFormatReplyLine(const SimReply* reply) {
  std::string line = "reply";
  for (const SimField& field : reply->fields) {
    line += " " + field.key + "=" + field.value;
  }
  return line;
}

std::string SimFormatReplyHuman(const SimReply* reply) {
  std::string out;
  for (const SimField& field : reply->fields) {
    std::string name = "    " + field.key;
    // Lines up the values at column 26: "connectionName" takes 4 + 14 = 18 characters and gets 8
    // spaces. A key of 22 characters or more would run into its value.
    if (name.size() < 26) name.resize(26, ' ');
    if (field.kind != FIELD_HEX) {
      out += name + field.value + "\n";
      continue;
    }
    const size_t bytes = field.value.size() / 2;
    out += name + SimFormat("%u bytes\n", static_cast<unsigned>(bytes));
    // 20 bytes give a row 0000 with 16 bytes and a row 0010 with 4. Empty data prints "0 bytes"
    // and no row.
    for (size_t row = 0; row < bytes; row += 16) {
      out += SimFormat("        %04x ", static_cast<unsigned>(row));
      for (size_t i = row; i < bytes && i < row + 16; ++i) out += " " + field.value.substr(2 * i, 2);
      out += "\n";
    }
  }
  return out;
}

int SimReplyMatches(const SimReply* reply, const std::string& expectation, std::string* error) {
  // Splits at the first '=', so the wanted value may itself contain more of them.
  const size_t equals = expectation.find('=');
  const std::string key = expectation.substr(0, equals == std::string::npos ? 0 : equals);
  const SimField* field = equals == std::string::npos ? nullptr : FindField(reply, key);
  if (field == nullptr) {
    *error = "the reply has no field '" + (equals == std::string::npos ? expectation : key) + "'";
    return 0;
  }
  const std::string wanted = expectation.substr(equals + 1);
  uint32_t wantedNumber = 0;
  uint32_t actualNumber = 0;
  // A number field whose wanted text does not parse as a number falls through to the text
  // comparison below, which then reports the mismatch.
  if (field->kind == FIELD_NUMBER && SimParseU32(wanted, &wantedNumber) &&
      SimParseU32(field->value, &actualNumber)) {
    if (wantedNumber == actualNumber) return 1;
  } else {
    std::string actual = field->value;
    // Text fields such as `kind` and `answers` are stored without quotes, hence the look at the
    // first character. "abc" in quotes has size 5 and becomes the 3 characters from index 1.
    // Whatever form the quoting gave the inner characters stays, so an expectation must be written
    // as the reply prints it.
    if (field->kind == FIELD_TEXT && actual.size() >= 2 && actual[0] == '"') actual = actual.substr(1, actual.size() - 2);
    if (actual == wanted) return 1;
  }
  *error = "reply field " + key + " is " + field->value + ", expected " + wanted;
  return 0;
}
