// Bounded UTF-16 text assembly for diagnostic lines and prompt texts.
//
// The caller owns the storage; a TextBuffer never writes past its capacity, keeps the text
// terminated after every call and cuts what does not fit. 8-bit wire text is widened byte for
// byte (0xE9 becomes U+00E9): no code page is ever applied.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct TextBuffer {
  wchar_t* data;      // caller's storage, `capacity` units
  size_t capacity;    // units, terminator included; 0 makes every append a no-op
  size_t length;      // units before the terminator
  int truncated;      // 1 once an append did not fit whole
};

// Points `text` at `storage` and makes it the empty text.
void TextInit(TextBuffer* text, wchar_t* storage, size_t capacity);

// Appends a terminated UTF-16 text; a null text appends the C run time's "(null)".
void TextAppend(TextBuffer* text, const wchar_t* units);

// Appends `count` units (no terminator needed).
void TextAppendUnits(TextBuffer* text, const wchar_t* units, size_t count);

// Appends `count` units only if all of them fit (1); otherwise appends nothing, marks the text
// truncated and gives 0. So a surrogate pair is never cut in two.
int TextAppendWhole(TextBuffer* text, const wchar_t* units, size_t count);

// Appends 8-bit text widened byte for byte, up to its first NUL and never more than
// `fieldSize` bytes: a field without a NUL is read to its end and no further.
void TextAppendWidened(TextBuffer* text, const char* bytes, size_t fieldSize);

// Appends `value` as a signed decimal, as printf's %d would.
void TextAppendSigned(TextBuffer* text, int32_t value);
