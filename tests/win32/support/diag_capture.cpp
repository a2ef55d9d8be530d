// In-process capture of diagnostic lines through the diagnostics' test sink.
#include "support/diag_capture.h"

#include "common/diag.h"

static std::vector<std::wstring> capturedLines;

static void Capture(const wchar_t* line) { capturedLines.push_back(line); }

void DiagCaptureStart() {
  capturedLines.clear();
  DiagSetSink(Capture);
}

void DiagCaptureStop() { DiagSetSink(nullptr); }

// Refers to the live list, so later lines appear in it and the next start empties it.
const std::vector<std::wstring>& DiagCapturedLines() { return capturedLines; }

int DiagCountLinesStartingWith(const wchar_t* prefix) {
  int count = 0;
  for (const std::wstring& line : capturedLines) {
    // Compares only the prefix's length; a shorter line does not match, and an empty prefix
    // matches every line.
    if (line.compare(0, std::wstring(prefix).size(), prefix) == 0) ++count;
  }
  return count;
}
