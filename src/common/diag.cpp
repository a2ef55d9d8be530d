// Diagnostic lines on the debugger output, with a sink that tests can put in its place.
#include "common/diag.h"

#include <windows.h>

static void (*diagSink)(const wchar_t* line);

void DiagLine(const wchar_t* line) {
  if (diagSink != nullptr) {
    diagSink(line);
  } else {
    OutputDebugStringW(line);
  }
}

void DiagSetSink(void (*sink)(const wchar_t* line)) { diagSink = sink; }
