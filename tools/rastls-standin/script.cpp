// Reads the scripted answers from the environment and builds the blocks they describe.
#include "script.h"

#include <string.h>
#include <wchar.h>

#include "blocks.h"

// A copy of the variable's value from the process heap, or null when it is unset or empty.
static WCHAR* EnvValue(const wchar_t* name) {
  DWORD units = GetEnvironmentVariableW(name, nullptr, 0);
  WCHAR* value = nullptr;
  if (units == 0) return nullptr;
  value = static_cast<WCHAR*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, units * sizeof(WCHAR)));
  // The first call counts the terminator and the second does not: "none" gives 5, then 4. Any
  // other result means the value changed in between or the read failed, and it is then treated as
  // unset.
  if (value != nullptr && GetEnvironmentVariableW(name, value, units) + 1 != units) {
    HeapFree(GetProcessHeap(), 0, value);
    value = nullptr;
  }
  return value;
}

static void EnvRelease(WCHAR* value) {
  if (value != nullptr) HeapFree(GetProcessHeap(), 0, value);
}

static int StartsWith(const WCHAR* text, const wchar_t* prefix) {
  return wcsncmp(text, prefix, wcslen(prefix)) == 0;
}

static int HexDigit(WCHAR unit) {
  if (unit >= L'0' && unit <= L'9') return unit - L'0';
  if (unit >= L'a' && unit <= L'f') return unit - L'a' + 10;
  if (unit >= L'A' && unit <= L'F') return unit - L'A' + 10;
  // Also the answer for the terminating zero, which ScriptBlock relies on to stop at the end of a
  // short text.
  return -1;
}

// A decimal count followed by ':' or the end; 0 when malformed.
static int ParseCount(const WCHAR* text, DWORD* count, const WCHAR** rest) {
  WCHAR* end = nullptr;
  unsigned long value = wcstoul(text, &end, 10);
  // "16:ab" gives 16 with `rest` at "ab", and "16" gives 16 with `rest` at the terminator; a text
  // without digits or with "16x" is refused.
  if (end == text || (*end != 0 && *end != L':')) return 0;
  *count = static_cast<DWORD>(value);
  *rest = *end == L':' ? end + 1 : end;
  return 1;
}

int ScriptMode() {
  WCHAR* mode = EnvValue(L"STANDIN_MODE");
  int script = mode != nullptr && wcscmp(mode, L"script") == 0;
  EnvRelease(mode);
  return script;
}

DWORD ScriptResult(const wchar_t* name, DWORD fallback) {
  WCHAR* text = EnvValue(name);
  WCHAR* end = nullptr;
  DWORD result = fallback;
  if (text != nullptr) {
    long value = wcstol(text, &end, 10);
    // The whole value must be a number: "12x" keeps the fallback, while "-1" becomes 0xFFFFFFFF.
    if (end != text && *end == 0) result = static_cast<DWORD>(value);
  }
  EnvRelease(text);
  return result;
}

// Tries the forms in turn; a text that matches none leaves `ok` at 0. The block comes from
// BlockAlloc, so whoever receives it gives it back through BlockFree.
int ScriptBlock(const wchar_t* name, BYTE** block, DWORD* size) {
  int ok = 0;
  WCHAR* text = EnvValue(name);
  const WCHAR* rest = nullptr;
  DWORD count = 0;
  *block = nullptr;
  *size = 0;
  if (text == nullptr || wcscmp(text, L"none") == 0) {
    ok = 1;
  } else if (wcscmp(text, L"empty") == 0) {
    *block = static_cast<BYTE*>(BlockAlloc(0));
    // Even an empty block has an address of its own, so null here can only mean that the
    // allocation failed.
    ok = *block != nullptr;
  } else if (StartsWith(text, L"nullsized:")) {
    ok = ParseCount(text + 10, &count, &rest) && *rest == 0;
    // "nullsized:5" reports size 5 while the block stays null.
    if (ok) *size = count;
  } else if (StartsWith(text, L"hex:")) {
    const WCHAR* digits = text + 4;
    count = static_cast<DWORD>(wcslen(digits) / 2);
    *block = static_cast<BYTE*>(BlockAlloc(count));
    // "hex:0A0B" has four digits and gives two bytes; an odd number of digits is refused, and the
    // block already allocated is freed below.
    ok = *block != nullptr && wcslen(digits) % 2 == 0;
    for (DWORD i = 0; ok && i < count; ++i) {
      int high = HexDigit(digits[2 * i]);
      int low = HexDigit(digits[2 * i + 1]);
      ok = high >= 0 && low >= 0;
      if (ok) (*block)[i] = static_cast<BYTE>(high << 4 | low);
    }
    if (ok) *size = count;
  } else if (StartsWith(text, L"fill:")) {
    // "fill:3:41" gives three bytes of 0x41. For "fill:3", rest[0] is the terminator and fails the
    // first digit test, so nothing past it is read.
    ok = ParseCount(text + 5, &count, &rest) && HexDigit(rest[0]) >= 0 && HexDigit(rest[1]) >= 0 && rest[2] == 0;
    if (ok) *block = static_cast<BYTE*>(BlockAlloc(count));
    ok = ok && *block != nullptr;
    if (ok) {
      memset(*block, HexDigit(rest[0]) << 4 | HexDigit(rest[1]), count);
      *size = count;
    }
  }
  if (!ok && *block != nullptr) {
    BlockFree(*block);
    *block = nullptr;
    *size = 0;
  }
  EnvRelease(text);
  return ok;
}

// Copies `count` units of `text`, or repeats `fill` when `text` is null. The extra unit stays zero
// from BlockAlloc and ends the string.
static WCHAR* IdentityCopy(const WCHAR* text, DWORD count, WCHAR fill) {
  WCHAR* identity = static_cast<WCHAR*>(BlockAlloc((count + 1) * sizeof(WCHAR)));
  for (DWORD i = 0; identity != nullptr && i < count; ++i) identity[i] = text != nullptr ? text[i] : fill;
  return identity;
}

int ScriptIdentity(WCHAR** identity) {
  int ok = 1;
  WCHAR* text = EnvValue(L"STANDIN_IDENTITY");
  const WCHAR* rest = nullptr;
  DWORD count = 0;
  *identity = nullptr;
  if (text == nullptr) {
    *identity = IdentityCopy(L"standin-user", 12, 0);
  } else if (wcscmp(text, L"null") == 0) {
    *identity = nullptr;
  } else if (wcscmp(text, L"empty") == 0) {
    *identity = IdentityCopy(L"", 0, 0);
  } else if (StartsWith(text, L"text:")) {
    *identity = IdentityCopy(text + 5, static_cast<DWORD>(wcslen(text + 5)), 0);
  } else if (StartsWith(text, L"fill:") && ParseCount(text + 5, &count, &rest) && rest[0] != 0 && rest[1] == 0) {
    *identity = IdentityCopy(nullptr, count, rest[0]);
  } else {
    ok = 0;
  }
  // A null identity is right only when the script asked for "null"; in the other accepted forms it
  // means that the allocation failed.
  int wantsNull = text != nullptr && wcscmp(text, L"null") == 0;
  if (ok && !wantsNull && *identity == nullptr) ok = 0;
  EnvRelease(text);
  return ok;
}
