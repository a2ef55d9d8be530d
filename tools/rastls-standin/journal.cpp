// Appends the stand-in's event lines to the journal file that the test names.
#include "journal.h"

#include <windows.h>
#include <stdio.h>
#include <string.h>

// Builds one journal line in a growing heap buffer and writes it to a file in a single step.
// JournalBegin resets the line, the other calls add to it through this function, and JournalEnd
// writes and frees it. The text has no terminator; only `length` tells where it ends. A failed
// allocation drops the whole line: later additions do nothing and JournalEnd writes nothing.
static void Put(JournalLine* line, const char* text, size_t count) {
  if (line->text == nullptr && line->capacity != 0) return;  // out of memory earlier
  if (line->length + count + 2 > line->capacity) {
    // More than doubles what is needed to keep reallocations few: a first piece of 6 characters
    // needs 8 and gets 80.
    size_t capacity = (line->length + count + 2) * 2 + 64;
    char* grown = static_cast<char*>(line->text == nullptr
                                         ? HeapAlloc(GetProcessHeap(), 0, capacity)
                                         : HeapReAlloc(GetProcessHeap(), 0, line->text, capacity));
    if (grown == nullptr) {
      // A failed HeapReAlloc leaves the old buffer allocated, so it is freed here.
      if (line->text != nullptr) HeapFree(GetProcessHeap(), 0, line->text);
      line->text = nullptr;
      // Null text with a capacity other than 0 marks the line as failed; a fresh line has null
      // text and capacity 0.
      line->capacity = 1;
      return;
    }
    line->text = grown;
    line->capacity = capacity;
  }
  if (line->text == nullptr) return;
  memcpy(line->text + line->length, text, count);
  line->length += count;
}

void JournalAppend(JournalLine* line, const char* text) { Put(line, text, strlen(text)); }

void JournalBegin(JournalLine* line, const char* event) {
  line->text = nullptr;
  line->length = 0;
  line->capacity = 0;
  JournalAppend(line, event);
}

void JournalNumber(JournalLine* line, const char* key, long value) {
  char item[64];
  snprintf(item, sizeof(item), " %s=%ld", key, value);
  JournalAppend(line, item);
}

void JournalHexNumber(JournalLine* line, const char* key, unsigned long value) {
  char item[64];
  snprintf(item, sizeof(item), " %s=0x%lx", key, value);
  JournalAppend(line, item);
}

static void PointerValue(JournalLine* line, const void* pointer) {
  char item[32];
  if (pointer == nullptr) {
    JournalAppend(line, "(null)");
    return;
  }
  snprintf(item, sizeof(item), "0x%08lx", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(pointer)));
  JournalAppend(line, item);
}

void JournalPointer(JournalLine* line, const char* key, const void* pointer) {
  JournalAppend(line, " ");
  JournalAppend(line, key);
  JournalAppend(line, "=");
  PointerValue(line, pointer);
}

// The bytes 1f a0 under the key "conn" give " conn=2:1fa0"; a block of size 0 that is not null
// gives " conn=0:".
void JournalBlock(JournalLine* line, const char* key, const unsigned char* bytes, unsigned long size) {
  static const char digits[] = "0123456789abcdef";
  char item[48];
  if (bytes == nullptr) {
    snprintf(item, sizeof(item), " %s=(null):%lu", key, size);
    JournalAppend(line, item);
    return;
  }
  snprintf(item, sizeof(item), " %s=%lu:", key, size);
  JournalAppend(line, item);
  for (unsigned long i = 0; i < size; ++i) {
    char pair[2] = {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
    // The pair has no terminator, so it goes through Put with its length rather than through
    // JournalAppend.
    Put(line, pair, 2);
  }
}

void JournalText(JournalLine* line, const wchar_t* text) {
  if (text == nullptr) {
    JournalAppend(line, "(null)");
    return;
  }
  JournalAppend(line, "\"");
  for (; *text != 0; ++text) {
    char item[8];
    if (*text == L'"' || *text == L'\\') {
      item[0] = '\\';
      item[1] = static_cast<char>(*text);
      Put(line, item, 2);
    } else if (*text >= 0x20 && *text < 0x7f) {
      item[0] = static_cast<char>(*text);
      Put(line, item, 1);
    } else {
      snprintf(item, sizeof(item), "\\u%04x", static_cast<unsigned>(*text));
      JournalAppend(line, item);
    }
  }
  JournalAppend(line, "\"");
}

void JournalEnd(JournalLine* line) {
  WCHAR path[MAX_PATH] = {};
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD written = 0;
  DWORD pathLength = GetEnvironmentVariableW(L"STANDIN_JOURNAL", path, MAX_PATH);
  // A path that does not fit makes the call return the size it needs, so a result of MAX_PATH or
  // more means `path` holds nothing usable and the line is dropped.
  if (line->text == nullptr || pathLength == 0 || pathLength >= MAX_PATH) goto cleanup;
  Put(line, "\n", 1);
  // Adding the line end may itself have to grow the buffer and fail.
  if (line->text == nullptr) goto cleanup;
  // With append access alone, each write lands at the current end of the file, and the share modes
  // let others read or write it meanwhile.
  file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr /* lpSecurityAttributes */, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) goto cleanup;
  WriteFile(file, line->text, static_cast<DWORD>(line->length), &written, nullptr);
cleanup:
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (line->text != nullptr) HeapFree(GetProcessHeap(), 0, line->text);
  line->text = nullptr;
  line->length = 0;
  line->capacity = 0;
}
