// Bounded UTF-16 text assembly: appends that cut instead of overrunning.
#include "common/text_buffer.h"

static void AppendUnit(TextBuffer* text, wchar_t unit) {
  if (text->capacity == 0) {
    text->truncated = 1;
    return;
  }
  if (text->length + 1 >= text->capacity) {
    text->truncated = 1;
    return;
  }
  text->data[text->length++] = unit;
  text->data[text->length] = 0;
}

void TextInit(TextBuffer* text, wchar_t* storage, size_t capacity) {
  text->data = storage;
  text->capacity = capacity;
  text->length = 0;
  text->truncated = 0;
  if (capacity > 0) storage[0] = 0;
}

void TextAppendUnits(TextBuffer* text, const wchar_t* units, size_t count) {
  for (size_t i = 0; i < count; ++i) AppendUnit(text, units[i]);
}

void TextAppend(TextBuffer* text, const wchar_t* units) {
  if (units == nullptr) units = L"(null)";
  while (*units != 0) AppendUnit(text, *units++);
}

void TextAppendWidened(TextBuffer* text, const char* bytes, size_t fieldSize) {
  for (size_t i = 0; i < fieldSize && bytes[i] != 0; ++i) {
    AppendUnit(text, static_cast<wchar_t>(static_cast<unsigned char>(bytes[i])));
  }
}

void TextAppendSigned(TextBuffer* text, int32_t value) {
  wchar_t digits[12];
  size_t count = 0;
  // Work in unsigned arithmetic so that INT32_MIN has a magnitude.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[count++] = static_cast<wchar_t>(L'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) AppendUnit(text, L'-');
  while (count > 0) AppendUnit(text, digits[--count]);
}
