// Line output, the run's clock and UTF-8 conversion for the service simulator.
#include "sim_output.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

// Writes whole lines under one lock, measures time from a fixed starting count, and converts
// between UTF-16 and UTF-8. SimOutputInit sets up the lock, the clock and the timestamp flag, so
// it must run once before the first SimOutputLine or SimNowMs. The conversions use none of this
// state, which lets wmain convert its arguments earlier.
static CRITICAL_SECTION outputLock;
static LARGE_INTEGER clockStart;
static LARGE_INTEGER clockFrequency;
static int withTimestamps;

void SimOutputInit(int timestamps) {
  InitializeCriticalSection(&outputLock);
  QueryPerformanceFrequency(&clockFrequency);
  QueryPerformanceCounter(&clockStart);
  withTimestamps = timestamps;
  // LF line ends: readers split on '\n' and compare whole lines.
  _setmode(_fileno(stdout), _O_BINARY);
}

void SimOutputLine(const std::string& line) {
  EnterCriticalSection(&outputLock);
  (void)fwrite(line.data(), 1, line.size(), stdout);  // nowhere to report a lost line
  (void)fputc('\n', stdout);
  (void)fflush(stdout);
  LeaveCriticalSection(&outputLock);
}

double SimNowMs() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  // The counts are subtracted as integers before the conversion to double; at 10,000,000 counts
  // per second, 25,000 counts give 2.5 ms.
  return static_cast<double>(now.QuadPart - clockStart.QuadPart) * 1000.0 /
         static_cast<double>(clockFrequency.QuadPart);
}

int SimTimestamps() { return withTimestamps; }

std::string SimUtf8FromWide(const wchar_t* text, int length) {
  std::string result;
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return result;
  result.resize(static_cast<size_t>(size));
  WideCharToMultiByte(CP_UTF8, 0, text, length, &result[0], size, nullptr, nullptr);
  // A negative length makes the size include the NUL: "ab" counts 3 and is cut to 2. An explicit
  // length adds none.
  if (length < 0) result.resize(static_cast<size_t>(size) - 1);  // the counted NUL
  return result;
}

std::wstring SimWideFromUtf8(const std::string& text) {
  std::wstring result;
  // MultiByteToWideChar rejects a length of 0, so empty text is answered here.
  if (text.empty()) return result;
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return result;
  result.resize(static_cast<size_t>(size));
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], size);
  return result;
}
