// Fuzz harness of the prompt texts: any connection name and SSID field bytes, with or without
// their NULs, checked against the shell's buffer sizes and the texts a field should give: the
// C library's strict UTF-8 conversion (iconv) where it takes the field and the field has a
// byte of 0x80 or more, cut without splitting a surrogate pair; else the bytes widened; and the
// tooltip built from the title.
//
// Input: 1 byte of switches (bit 0: re-enter wording), 4 bytes of ssidLength (little-endian),
// then the 132 connection name bytes and the 33 SSID bytes; missing bytes are zeros.
#include <iconv.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "channel/message_format.h"
#include "fuzz_check.h"
#include "tray/prompt_text.h"

namespace {

enum : uint32_t {
  INPUT_SIZE = 1 + 4 + CONNECTION_NAME_FIELD + SSID_FIELD,
  UNSET = 0xA5A5,
};

// The field's bytes up to its first NUL (or its end), as UTF-16 from iconv; 0 when iconv
// refuses them or they hold no byte of 0x80 or more. The units go to `out` (room for `most`),
// the last one dropped when it would be half of a pair.
int Converted(const uint8_t* field, size_t count, wchar_t* out, size_t most, size_t* length) {
  int high = 0;
  for (size_t i = 0; i < count; ++i) high |= field[i] >= 0x80;
  if (!high) return 0;
  uint8_t utf16[2 * CONNECTION_NAME_FIELD];  // UTF-16 takes at most two bytes per UTF-8 byte
  iconv_t converter = iconv_open("UTF-16LE", "UTF-8");
  FUZZ_CHECK(converter != reinterpret_cast<iconv_t>(-1));
  char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(field));
  size_t inLeft = count;
  char* to = reinterpret_cast<char*>(utf16);
  size_t toLeft = sizeof utf16;
  const int taken = iconv(converter, &in, &inLeft, &to, &toLeft) != static_cast<size_t>(-1) && inLeft == 0;
  iconv_close(converter);
  if (!taken) return 0;
  size_t units = (sizeof utf16 - toLeft) / 2;
  if (units > most) {
    units = most;
    const unsigned last = utf16[2 * units - 2] | utf16[2 * units - 1] << 8;
    if (last >= 0xD800 && last <= 0xDBFF) --units;
  }
  for (size_t i = 0; i < units; ++i) out[i] = static_cast<wchar_t>(utf16[2 * i] | utf16[2 * i + 1] << 8);
  *length = units;
  return 1;
}

// The field as the prompt should show it, in at most `most` units; gives the length.
size_t Widen(const uint8_t* field, size_t fieldSize, wchar_t* out, size_t most) {
  size_t n = 0;
  while (n < fieldSize && field[n] != 0) ++n;
  size_t length = 0;
  if (Converted(field, n, out, most, &length)) return length;
  for (n = 0; n < fieldSize && field[n] != 0 && n < most; ++n) out[n] = static_cast<wchar_t>(field[n]);
  return n;
}

void CheckText(const wchar_t* actual, size_t capacity, const wchar_t* expected, size_t length) {
  FUZZ_CHECK(length < capacity);
  FUZZ_CHECK(wmemcmp(actual, expected, length) == 0);
  FUZZ_CHECK(actual[length] == L'\0');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
  uint8_t bytes[INPUT_SIZE] = {};
  memcpy(bytes, input, inputSize < INPUT_SIZE ? inputSize : INPUT_SIZE);
  const int reenter = bytes[0] & 1;
  const uint32_t ssidLength = LoadLe32(bytes + 1);
  // Each field on its own exact heap block, as only the field's bytes may be read.
  char* name = static_cast<char*>(malloc(CONNECTION_NAME_FIELD));
  char* ssid = static_cast<char*>(malloc(SSID_FIELD));
  PromptTexts* texts = static_cast<PromptTexts*>(malloc(sizeof(PromptTexts)));
  FUZZ_CHECK(name != nullptr && ssid != nullptr && texts != nullptr);
  memcpy(name, bytes + 5, CONNECTION_NAME_FIELD);
  memcpy(ssid, bytes + 5 + CONNECTION_NAME_FIELD, SSID_FIELD);
  for (size_t i = 0; i < PROMPT_TITLE_UNITS; ++i) texts->title[i] = UNSET;
  for (size_t i = 0; i < PROMPT_TEXT_UNITS; ++i) texts->text[i] = UNSET;
  for (size_t i = 0; i < PROMPT_TIP_UNITS; ++i) texts->tip[i] = UNSET;

  ComposePromptTexts(name, ssid, ssidLength, reenter, texts);

  wchar_t title[PROMPT_TITLE_UNITS];
  const size_t titleLength = Widen(reinterpret_cast<const uint8_t*>(name), CONNECTION_NAME_FIELD,
                                   title, PROMPT_TITLE_UNITS - 1);
  CheckText(texts->title, PROMPT_TITLE_UNITS, title, titleLength);

  wchar_t text[PROMPT_TEXT_UNITS];
  const wchar_t* wording = reenter ? L"Click to re-enter credentials" : L"Click to enter credentials";
  size_t textLength = wcslen(wording);
  wmemcpy(text, wording, textLength);
  if (ssidLength != 0) {
    const wchar_t* joint = L" to connect to ";
    wmemcpy(text + textLength, joint, wcslen(joint));
    textLength += wcslen(joint);
    textLength += Widen(reinterpret_cast<const uint8_t*>(ssid), SSID_FIELD, text + textLength,
                        PROMPT_TEXT_UNITS - 1 - textLength);
  }
  CheckText(texts->text, PROMPT_TEXT_UNITS, text, textLength);

  wchar_t tip[PROMPT_TIP_UNITS];
  size_t tipLength = 0;
  const wchar_t* const tipParts[] = {L"Veskel Credential Helper: sign in to ",
                                     titleLength != 0 ? title : L"the network", L". Click or press Enter."};
  const size_t tipPartLengths[] = {wcslen(tipParts[0]), titleLength != 0 ? titleLength : wcslen(tipParts[1]),
                                   wcslen(tipParts[2])};
  for (size_t part = 0; part < 3; ++part) {
    FUZZ_CHECK(tipLength + tipPartLengths[part] < PROMPT_TIP_UNITS);
    wmemcpy(tip + tipLength, tipParts[part], tipPartLengths[part]);
    tipLength += tipPartLengths[part];
  }
  CheckText(texts->tip, PROMPT_TIP_UNITS, tip, tipLength);

  free(texts);
  free(ssid);
  free(name);
  return 0;
}
