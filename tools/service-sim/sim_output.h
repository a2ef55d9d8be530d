// The simulator's output: whole lines on stdout, each flushed at once and never interleaved
// between threads, and the run's clock (QueryPerformanceCounter, ms since start).
#pragma once

#include <string>

void SimOutputInit(int timestamps);

// Writes `line` and a line end (LF only) and flushes.
void SimOutputLine(const std::string& line);

// Milliseconds since SimOutputInit.
double SimNowMs();

// 1 when --timestamps was given.
int SimTimestamps();

// UTF-16 to UTF-8 and back, for arguments, titles and captured lines.
std::string SimUtf8FromWide(const wchar_t* text, int length);
std::wstring SimWideFromUtf8(const std::string& text);
