// Composes the balloon title and text and the icon's tooltip of the credential prompt from a
// request's header fields, and decodes a name field that is UTF-8 for the screen.
#include "tray/prompt_text.h"

// The length of the strict UTF-8 sequence at `bytes` (at most `count` bytes there) and its code
// point, or 0 when no valid sequence starts there: a stray continuation byte, an overlong form
// (C0, C1, E0 80..9F, F0 80..8F), a surrogate (ED A0..BF), a value above U+10FFFF (F4 90.., F5..)
// or a sequence cut short.
static size_t DecodeUtf8(const unsigned char* bytes, size_t count, uint32_t* codePoint) {
  const unsigned lead = bytes[0];
  size_t length = 0;
  unsigned low = 0x80;   // the second byte's bounds: narrower after E0, ED, F0 and F4
  unsigned high = 0xBF;
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (count < length || bytes[1] < low || bytes[1] > high) return 0;
  uint32_t value = lead & (0x7Fu >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return 0;
    value = value << 6 | (bytes[i] & 0x3Fu);
  }
  *codePoint = value;
  return length;
}

// 1 when the `count` bytes are strict UTF-8 and at least one of them is 0x80 or more.
static int IsUtf8WithHighBytes(const unsigned char* bytes, size_t count) {
  int high = 0;
  uint32_t codePoint = 0;
  for (size_t at = 0; at < count;) {
    const size_t length = DecodeUtf8(bytes + at, count - at, &codePoint);
    if (length == 0) return 0;
    if (length > 1) high = 1;
    at += length;
  }
  return high;
}

void TextAppendDisplayName(TextBuffer* text, const char* field, size_t fieldSize) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(field);
  size_t count = 0;
  while (count < fieldSize && bytes[count] != 0) ++count;
  if (!IsUtf8WithHighBytes(bytes, count)) {
    TextAppendWidened(text, field, fieldSize);
    return;
  }
  uint32_t codePoint = 0;
  int fits = 1;
  for (size_t at = 0; fits && at < count;) {
    at += DecodeUtf8(bytes + at, count - at, &codePoint);
    wchar_t units[2];
    size_t unitCount = 1;
    if (codePoint < 0x10000) {
      units[0] = static_cast<wchar_t>(codePoint);
    } else {
      units[0] = static_cast<wchar_t>(0xD800 + ((codePoint - 0x10000) >> 10));
      units[1] = static_cast<wchar_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
      unitCount = 2;
    }
    fits = TextAppendWhole(text, units, unitCount);  // both halves of a pair, or neither
  }
}

// The tooltip: what a screen reader announces for the icon, and what a pointer over it shows.
#define TIP_PROGRAM L"Veskel Credential Helper: sign in to "
#define TIP_NO_NAME L"the network"
#define TIP_ANSWER L". Click or press Enter."
#define UNITS_OF(literal) (sizeof(literal) / sizeof(wchar_t) - 1)
static_assert(UNITS_OF(TIP_PROGRAM) + (PROMPT_TITLE_UNITS - 1) + UNITS_OF(TIP_ANSWER) < PROMPT_TIP_UNITS,
              "the tooltip holds the longest title whole");

void ComposePromptTexts(const char* connectionName, const char* ssid, uint32_t ssidLength,
                        int reenter, PromptTexts* texts) {
  TextBuffer title;
  TextInit(&title, texts->title, PROMPT_TITLE_UNITS);
  TextAppendDisplayName(&title, connectionName, CONNECTION_NAME_FIELD);

  TextBuffer text;
  TextInit(&text, texts->text, PROMPT_TEXT_UNITS);
  TextAppend(&text, reenter ? L"Click to re-enter credentials" : L"Click to enter credentials");
  if (ssidLength != 0) {
    TextAppend(&text, L" to connect to ");
    TextAppendDisplayName(&text, ssid, SSID_FIELD);
  }

  // Built from the title, so that the name reads as the balloon shows it.
  TextBuffer tip;
  TextInit(&tip, texts->tip, PROMPT_TIP_UNITS);
  TextAppend(&tip, TIP_PROGRAM);
  TextAppend(&tip, title.length != 0 ? texts->title : TIP_NO_NAME);
  TextAppend(&tip, TIP_ANSWER);
}
