// Replies as the service simulator reads them: every header field and the reply's data,
// decoded into named fields, printed in one machine-readable line or an indented block for
// people, and checked against FIELD=VALUE expectations. Platform-free.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

enum SimFieldKind { FIELD_NUMBER, FIELD_TEXT, FIELD_HEX };

struct SimField {
  std::string key;
  std::string value;  // as printed: decimal, 0x%08x, "quoted text" or lower-case hex
  int kind;           // SimFieldKind
};

struct SimReply {
  std::vector<SimField> fields;
};

// Decodes `count` received bytes (at least HEADER_SIZE) with the client library's parser.
// Fields, in order: kind (failure, identity, interactive or malformed), for a malformed reply
// its reason, bytes (received), the fifteen header fields, then the data: the identity
// reply's userData (hex), identity (text) and identityLength; the interactive-UI reply's
// uiData (hex); a malformed reply's data area as it came (hex).
// Returns 0 when fewer than HEADER_SIZE bytes are given.
int SimDecodeReply(const uint8_t* bytes, size_t count, SimReply* reply);

// Appends the field `answers`: the reply checked with the client library against `request`,
// the request it should answer: ok, other-road (it answers another request type),
// not-echoed (opaqueA or opaqueB differ) or malformed (the reply is no reply form).
void SimAddAnswerField(SimReply* reply, const uint8_t* bytes, size_t count, const std::vector<uint8_t>& request);

// "reply kind=identity bytes=320 msgType=1 ... identity="abc"" (no line end).
std::string SimFormatReplyLine(const SimReply* reply);

// The same fields one per line, indented, hex data in rows of 16 bytes (ends with a line end).
std::string SimFormatReplyHuman(const SimReply* reply);

// 1 when the reply's field matches FIELD=VALUE: numerically where both are numbers, else the
// printed value compared as text (without its quotes for text fields). 0 with `*error` set.
int SimReplyMatches(const SimReply* reply, const std::string& expectation, std::string* error);
