// Decodes and prints the replies the simulator reads from the pipe.
#include "sim_reply.h"

#include <string.h>

#include "channel/message_format.h"
#include "sim_bytes.h"

namespace {

void AddNumber(SimReply* reply, const char* key, uint32_t value, int asHex) {
  reply->fields.push_back({key, asHex ? SimFormat("0x%08x", value) : SimFormat("%u", value), FIELD_NUMBER});
}

void AddHex(SimReply* reply, const char* key, const uint8_t* bytes, size_t count) {
  std::string hex;
  SimAppendHex(&hex, bytes, count);
  reply->fields.push_back({key, hex, FIELD_HEX});
}

const SimField* FindField(const SimReply* reply, const std::string& key) {
  for (const SimField& field : reply->fields) {
    if (field.key == key) return &field;
  }
  return nullptr;
}

}  // namespace

int SimDecodeReply(const uint8_t* bytes, size_t count, SimReply* reply) {
  if (count < HEADER_SIZE) return 0;
  RequestHeader header;
  memcpy(&header, bytes, HEADER_SIZE);
  reply->fields.clear();
  const char* kind = header.msgType == REPLY_FAILURE            ? "failure"
                     : header.msgType == REQUEST_IDENTITY       ? "identity"
                     : header.msgType == REQUEST_INTERACTIVE_UI ? "interactive"
                                                                : "unknown";
  reply->fields.push_back({"kind", kind, FIELD_TEXT});
  AddNumber(reply, "bytes", static_cast<uint32_t>(count), 0);
  AddNumber(reply, "msgType", header.msgType, 0);
  AddNumber(reply, "totalLength", GetLe32(header.totalLength), 0);
  AddNumber(reply, "opaqueA", GetLe32(header.opaqueA), 1);
  AddNumber(reply, "eapType", GetLe32(header.eapType), 0);
  AddNumber(reply, "opaqueB", GetLe32(header.opaqueB), 1);
  std::string text;
  SimAppendQuotedBytes(&text, header.connectionName, sizeof header.connectionName);
  reply->fields.push_back({"connectionName", text, FIELD_TEXT});
  text.clear();
  SimAppendQuotedBytes(&text, header.ssid, sizeof header.ssid);
  reply->fields.push_back({"ssid", text, FIELD_TEXT});
  AddNumber(reply, "ssidLength", GetLe32(header.ssidLength), 0);
  AddNumber(reply, "eapFlags", GetLe32(header.eapFlags), 1);
  AddNumber(reply, "connDataSize", GetLe32(header.connDataSize), 0);
  AddNumber(reply, "connDataOffset", GetLe32(header.connDataOffset), 0);
  AddNumber(reply, "userDataSize", GetLe32(header.userDataSize), 0);
  AddNumber(reply, "userDataOffset", GetLe32(header.userDataOffset), 0);
  AddNumber(reply, "uiDataSize", GetLe32(header.uiDataSize), 0);
  AddNumber(reply, "uiDataOffset", GetLe32(header.uiDataOffset), 0);

  // The data area is what arrived behind the header; the header's own sizes are not trusted
  // for it (the identity reply keeps the request's sizes where the data is empty).
  const uint8_t* data = bytes + HEADER_SIZE;
  const size_t dataSize = count - HEADER_SIZE;
  if (header.msgType == REQUEST_IDENTITY) {
    // The identity always follows the user data directly, at uiDataOffset.
    const size_t split = GetLe32(header.uiDataOffset) < dataSize ? GetLe32(header.uiDataOffset) : dataSize;
    AddHex(reply, "userData", data, split);
    const size_t units = (dataSize - split) / 2;
    text.clear();
    SimAppendQuotedUtf16Le(&text, data + split, units);
    reply->fields.push_back({"identity", text, FIELD_TEXT});
    AddNumber(reply, "identityLength", static_cast<uint32_t>(units), 0);
    if ((dataSize - split) % 2 != 0) AddHex(reply, "oddByte", data + dataSize - 1, 1);
  } else if (header.msgType == REQUEST_INTERACTIVE_UI) {
    AddHex(reply, "uiData", data, dataSize);
  } else if (dataSize > 0) {
    AddHex(reply, "data", data, dataSize);
  }
  return 1;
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
    if (name.size() < 26) name.resize(26, ' ');
    if (field.kind != FIELD_HEX) {
      out += name + field.value + "\n";
      continue;
    }
    const size_t bytes = field.value.size() / 2;
    out += name + SimFormat("%u bytes\n", static_cast<unsigned>(bytes));
    for (size_t row = 0; row < bytes; row += 16) {
      out += SimFormat("        %04x ", static_cast<unsigned>(row));
      for (size_t i = row; i < bytes && i < row + 16; ++i) out += " " + field.value.substr(2 * i, 2);
      out += "\n";
    }
  }
  return out;
}

int SimReplyMatches(const SimReply* reply, const std::string& expectation, std::string* error) {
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
  if (field->kind == FIELD_NUMBER && SimParseU32(wanted, &wantedNumber) &&
      SimParseU32(field->value, &actualNumber)) {
    if (wantedNumber == actualNumber) return 1;
  } else {
    std::string actual = field->value;
    if (field->kind == FIELD_TEXT && actual.size() >= 2 && actual[0] == '"') actual = actual.substr(1, actual.size() - 2);
    if (actual == wanted) return 1;
  }
  *error = "reply field " + key + " is " + field->value + ", expected " + wanted;
  return 0;
}
