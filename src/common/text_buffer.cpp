// Bounded UTF-16 text assembly: appends that cut instead of overrunning.
#include "common/text_buffer.h"

#include <string.h>

// Units that still fit in front of the terminator.
static size_t Room(const TextBuffer* text) {
  if (text->capacity == 0 || text->length + 1 >= text->capacity) return 0;
  return text->capacity - 1 - text->length;
}

// Takes `count` units that were just written at the end of the text into it and terminates it.
static void Commit(TextBuffer* text, size_t count) {
  if (count == 0) return;  // nothing written: a full buffer stays as it was
  text->length += count;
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
  const size_t room = Room(text);
  if (count > room) {
    count = room;
    text->truncated = 1;
  }
  if (count > 0) memcpy(text->data + text->length, units, count * sizeof *units);
  Commit(text, count);
}

int TextAppendWhole(TextBuffer* text, const wchar_t* units, size_t count) {
  if (count > Room(text)) {
    text->truncated = 1;
    return 0;
  }
  TextAppendUnits(text, units, count);
  return 1;
}

void TextAppend(TextBuffer* text, const wchar_t* units) {
  if (units == nullptr) units = L"(null)";
  const size_t room = Room(text);
  wchar_t* to = text->data + text->length;
  size_t count = 0;
  while (count < room && units[count] != 0) {
    to[count] = units[count];
    ++count;
  }
  if (units[count] != 0) text->truncated = 1;  // stopped by the room, not by the terminator
  Commit(text, count);
}

void TextAppendWidened(TextBuffer* text, const char* bytes, size_t fieldSize) {
  const size_t room = Room(text);
  wchar_t* to = text->data + text->length;
  size_t count = 0;
  while (count < room && count < fieldSize && bytes[count] != 0) {
    to[count] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[count]));
    ++count;
  }
  if (count < fieldSize && bytes[count] != 0) text->truncated = 1;
  Commit(text, count);
}

void TextAppendSigned(TextBuffer* text, int32_t value) {
  wchar_t digits[11];  // a sign and ten digits
  size_t first = sizeof digits / sizeof digits[0];
  // Work in unsigned arithmetic so that INT32_MIN has a magnitude.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[--first] = static_cast<wchar_t>(L'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[--first] = L'-';
  TextAppendUnits(text, digits + first, sizeof digits / sizeof digits[0] - first);
}
