// Captures the program's diagnostic lines in-process, so that a test can assert on them.
#pragma once

#include <string>
#include <vector>

// Starts a fresh capture (DiagLine then writes here instead of the debugger output).
void DiagCaptureStart();
// Restores the debugger output.
void DiagCaptureStop();
// The lines captured since the start, in order.
const std::vector<std::wstring>& DiagCapturedLines();
// How many captured lines begin with `prefix`.
int DiagCountLinesStartingWith(const wchar_t* prefix);
