// Text and byte helpers of the service simulator: numbers, hex byte strings, 8-bit wire text
// and the escaped forms the simulator prints. Platform-free.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// A u32 in decimal or with a 0x prefix in hex; the whole text must be the number.
int SimParseU32(const std::string& text, uint32_t* value);

// A byte string: pieces joined by ',', each either hex digits (an even count) or COUNTxHEX,
// the hex repeated COUNT times (40x00 is forty zero bytes). An empty text is no bytes.
int SimParseBytes(const std::string& text, std::vector<uint8_t>* bytes, std::string* error);

// UTF-8 text to 8-bit wire text: each character must be at most U+00FF and becomes the byte
// of the same value (the inverse of the program's byte-for-byte widening). A byte that is not
// valid UTF-8 is taken as it stands.
int SimLatin1FromUtf8(const std::string& text, std::string* bytes, std::string* error);

// Appends lower-case hex digits, two per byte, without separators.
void SimAppendHex(std::string* out, const uint8_t* bytes, size_t count);

// Appends 8-bit text (up to its first NUL, at most `fieldSize` bytes) in double quotes:
// printable ASCII as it stands, '"' and '\' with a backslash, every other byte as \xHH.
void SimAppendQuotedBytes(std::string* out, const char* bytes, size_t fieldSize);

// Appends `count` UTF-16LE units in double quotes: printable ASCII as it stands, '"' and '\'
// with a backslash, every other unit as \uXXXX.
void SimAppendQuotedUtf16Le(std::string* out, const uint8_t* bytes, size_t count);

// printf-style formatting into a std::string (short texts: numbers and names).
std::string SimFormat(const char* format, ...)  // NOLINT(cert-dcl50-cpp): checked by the format attribute
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
