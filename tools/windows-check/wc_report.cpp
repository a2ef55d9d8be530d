// The check's lines: formatted once, written to stdout and, as UTF-8, to the report file.
#include "wc_check.h"

#include <stdarg.h>
#include <stdio.h>
#include <wchar.h>

#include "common/text_buffer.h"

// Formats each verdict into one line and sends that same text to stdout and to the report,
// counting failures in check->failures, from which the exit code is taken. The remaining functions
// are small helpers that the other checks share.
enum { LINE_UNITS = 2048 };

// Indexed by the WcStatus value, so the order must follow that enum.
static const wchar_t* const kStatusWords[] = {L"PASS", L"FAIL", L"WARN", L"INFO"};

static void WriteUtf8(HANDLE file, const wchar_t* text) {
  // One UTF-16 unit needs at most three bytes in UTF-8, so a full line fits.
  char bytes[LINE_UNITS * 3];
  // The length includes the terminator, so "PASS" gives 5 and 4 bytes are written; a failed
  // conversion gives 0 and writes nothing.
  int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, static_cast<int>(sizeof bytes), nullptr, nullptr);
  DWORD written = 0;
  if (file != nullptr && file != INVALID_HANDLE_VALUE && length > 1)
    WriteFile(file, bytes, static_cast<DWORD>(length - 1), &written, nullptr);
}

// A console gets the text as UTF-16, whatever its code page; a file or a pipe gets UTF-8.
static void WriteStdout(const wchar_t* text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  DWORD written = 0;
  // Fails for anything but a console, which is how redirected output is recognised.
  if (GetConsoleMode(out, &mode)) {
    WriteConsoleW(out, text, static_cast<DWORD>(wcslen(text)), &written, nullptr);
  } else {
    WriteUtf8(out, text);
  }
}

void WcLine(WcCheck* check, WcStatus status, const wchar_t* todo, const wchar_t* format, ...) {
  wchar_t measured[LINE_UNITS] = {};
  wchar_t line[LINE_UNITS] = {};
  va_list arguments;
  va_start(arguments, format);
  _vsnwprintf(measured, LINE_UNITS - 1, format, arguments);
  va_end(arguments);
  // Advice given with PASS or INFO is dropped.
  const int advice = (status == WC_FAIL || status == WC_WARN) && todo != nullptr;
  _snwprintf(line, LINE_UNITS - 3, L"%ls %ls%ls%ls", kStatusWords[status], measured, advice ? L" -- " : L"",
             advice ? todo : L"");
  if (status == WC_FAIL) check->failures++;
  WriteStdout(line);
  WriteStdout(L"\r\n");
  WriteUtf8(check->report, line);
  WriteUtf8(check->report, L"\r\n");
}

const wchar_t* WcWineNote(const WcCheck* check, const wchar_t* note) { return check->underWine ? note : L""; }

void WcCopyText(wchar_t* to, size_t units, const wchar_t* from) {
  TextBuffer text;
  TextInit(&text, to, units);
  TextAppend(&text, from);
}

void* WcSystemProc(const wchar_t* dll, const char* name) {
  wchar_t path[MAX_PATH] = {};
  UINT length = GetSystemDirectoryW(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  if (_snwprintf(path + length, MAX_PATH - length, L"\\%ls", dll) <= 0) return nullptr;
  path[MAX_PATH - 1] = L'\0';
  // The full system path keeps a DLL of the same name in another folder from being loaded instead.
  HMODULE module = GetModuleHandleW(path);
  if (module == nullptr) module = LoadLibraryW(path);  // kept for the process's life
  return module != nullptr ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
}
