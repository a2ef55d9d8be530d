// Numbers, hex byte strings, 8-bit wire text and escaped output for the service simulator.
#include "sim_bytes.h"

#include <stdarg.h>
#include <stdio.h>

// Turns command text into numbers and bytes, and bytes back into printable text. The exported
// parsers return 1 on success and 0 on bad input, and they write the caller's value or byte
// container only once the whole text has been accepted. SimParseBytes splits at commas and uses
// SimParseU32 for repeat counts and ParseHexRun for the digits. The quoting functions share
// AppendEscapedUnit, which formats its escapes through SimFormat.
static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int SimParseU32(const std::string& text, uint32_t* value) {
  uint64_t result = 0;
  size_t at = 0;
  int base = 10;
  // A bare "0x" is too short for this test, stays decimal and fails at the 'x'; "0x1F" starts at
  // index 2 and gives 31.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    at = 2;
  }
  if (at >= text.size()) return 0;
  for (; at < text.size(); ++at) {
    const int digit = base == 16 ? HexDigit(text[at]) : (text[at] >= '0' && text[at] <= '9' ? text[at] - '0' : -1);
    if (digit < 0) return 0;
    result = result * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    // Checking after each digit keeps the 64-bit result from wrapping however long the text is:
    // 4294967295 passes, 4294967296 is refused.
    if (result > 0xFFFFFFFFull) return 0;
  }
  *value = static_cast<uint32_t>(result);
  return 1;
}

// Appends as it goes, so a bad digit can leave earlier bytes in `bytes`; SimParseBytes passes a
// fresh vector for each piece.
static int ParseHexRun(const std::string& text, std::vector<uint8_t>* bytes) {
  if (text.size() % 2 != 0) return 0;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return 0;
    bytes->push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return 1;
}

int SimParseBytes(const std::string& text, std::vector<uint8_t>* bytes, std::string* error) {
  // A cap far above what a pipe read holds keeps a typing slip from asking for gigabytes.
  const size_t kMaxBytes = 65536;
  std::vector<uint8_t> result;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(start, end - start);
    // 'x' is no hex digit, so the first one can only end a count: "3x0a0b" gives count 3 and the
    // unit 0a 0b, six bytes.
    const size_t cross = piece.find('x');
    std::vector<uint8_t> unit;
    uint32_t count = 1;
    const std::string hex = cross == std::string::npos ? piece : piece.substr(cross + 1);
    // A count of 0 is refused too: it is what a mistaken 0x prefix (0x01) would read as.
    if (cross != std::string::npos && (!SimParseU32(piece.substr(0, cross), &count) || count == 0)) {
      *error = "bad repeat count in byte piece '" + piece + "' (hex bytes take no 0x prefix)";
      return 0;
    }
    if (hex.empty() || !ParseHexRun(hex, &unit)) {
      *error = "bad hex in byte piece '" + piece + "' (an even number of hex digits, or COUNTxHEX)";
      return 0;
    }
    // The 64-bit product keeps a huge count from wrapping below the cap, and the check comes
    // before any byte is inserted.
    if (static_cast<uint64_t>(count) * unit.size() + result.size() > kMaxBytes) {
      *error = "byte string longer than 65536 bytes";
      return 0;
    }
    for (uint32_t i = 0; i < count; ++i) result.insert(result.end(), unit.begin(), unit.end());
    start = end + 1;
    // Without this the loop would end and accept the empty last piece: in "01," the comma is at
    // index 2, the last one, while "01" gives `end` 2 against a last index of 1.
    if (end == text.size() - 1) {
      *error = "byte string ends with ','";
      return 0;
    }
  }
  bytes->swap(result);
  return 1;
}

int SimLatin1FromUtf8(const std::string& text, std::string* bytes, std::string* error) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t lead = static_cast<uint8_t>(text[i]);
    if (lead < 0x80) {
      result.push_back(static_cast<char>(lead));
      continue;
    }
    int extra = (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : 0;
    uint32_t point = extra == 1 ? (lead & 0x1Fu) : extra == 2 ? (lead & 0x0Fu) : (lead & 0x07u);
    // A stray continuation byte has `extra` 0, and a sequence cut off by the end of the text fails
    // the bound, so the loop below never reads past the text.
    int valid = extra > 0 && i + static_cast<size_t>(extra) < text.size();
    for (int k = 1; valid && k <= extra; ++k) {
      const uint8_t next = static_cast<uint8_t>(text[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) valid = 0;
      point = point << 6 | (next & 0x3Fu);
    }
    if (!valid) {
      result.push_back(static_cast<char>(lead));  // not UTF-8: the byte itself
      // Only the lead byte is used up; the bytes after it are examined afresh as possible leads.
      continue;
    }
    if (point > 0xFF) {
      *error = SimFormat("character U+%04X does not fit the 8-bit wire text", point);
      return 0;
    }
    result.push_back(static_cast<char>(point));
    // Skips the continuation bytes already decoded: C3 A9 gives 3 << 6 | 0x29 = 0xE9, two bytes in
    // and one out.
    i += static_cast<size_t>(extra);
  }
  bytes->swap(result);
  return 1;
}

void SimAppendHex(std::string* out, const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < count; ++i) {
    out->push_back(kDigits[bytes[i] >> 4]);
    out->push_back(kDigits[bytes[i] & 0x0F]);
  }
}

static void AppendEscapedUnit(std::string* out, uint32_t unit, int wide) {
  if (unit == '"' || unit == '\\') {
    out->push_back('\\');
    out->push_back(static_cast<char>(unit));
  } else if (unit >= 0x20 && unit <= 0x7E) {
    out->push_back(static_cast<char>(unit));
  } else {
    out->append(wide ? SimFormat("\\u%04x", unit) : SimFormat("\\x%02x", unit));
  }
}

void SimAppendQuotedBytes(std::string* out, const char* bytes, size_t fieldSize) {
  out->push_back('"');
  for (size_t i = 0; i < fieldSize && bytes[i] != '\0'; ++i) {
    // The cast to uint8_t keeps a signed char from being sign-extended: byte E9 prints as \xe9,
    // not \xffffffe9.
    AppendEscapedUnit(out, static_cast<uint8_t>(bytes[i]), 0);
  }
  out->push_back('"');
}

void SimAppendQuotedUtf16Le(std::string* out, const uint8_t* bytes, size_t count) {
  out->push_back('"');
  for (size_t i = 0; i < count; ++i) {
    // `count` is in units, so `bytes` must hold twice as many bytes. The low byte comes first: 41
    // 00 is 0x0041, 'A'.
    AppendEscapedUnit(out, static_cast<uint32_t>(bytes[2 * i]) | static_cast<uint32_t>(bytes[2 * i + 1]) << 8, 1);
  }
  out->push_back('"');
}

std::string SimFormat(const char* format, ...) {  // NOLINT(cert-dcl50-cpp): printf-checked format
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int written = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // Text beyond 511 characters is cut to fit the buffer; a formatting error gives an empty string.
  return written < 0 ? std::string() : std::string(buffer);
}
