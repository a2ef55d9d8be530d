// Fuzz harness of the prompt texts: any connection name and SSID field bytes, with or without
// their NULs, checked against the widened texts (the tooltip built from the title) and the
// shell's buffer sizes.
//
// Input: 1 byte of switches (bit 0: re-enter wording), 4 bytes of ssidLength (little-endian),
// then the 132 connection name bytes and the 33 SSID bytes; missing bytes are zeros.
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

// The field's bytes up to its first NUL (or its end), each byte widened to the unit of its value.
size_t Widen(const uint8_t* field, size_t fieldSize, wchar_t* out, size_t most) {
  size_t n = 0;
  while (n < fieldSize && field[n] != 0 && n < most) {
    out[n] = static_cast<wchar_t>(field[n]);
    ++n;
  }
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
