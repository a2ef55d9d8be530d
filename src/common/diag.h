// The program's diagnostics: single UTF-16 lines on the debugger output, nothing else.
// Every module writes its lines through DiagLine, so tests can capture them in-process.
#pragma once

// Writes one line with OutputDebugStringW (or to the test sink, when one is set).
void DiagLine(const wchar_t* line);

// Test seam: lines go to `sink` instead of the debugger output; null restores the default.
void DiagSetSink(void (*sink)(const wchar_t* line));
