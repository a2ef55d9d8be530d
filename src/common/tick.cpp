// The run's clock, GetTickCount unless a test has set another source.
#include "common/tick.h"

static DWORD(WINAPI* tickSource)() = GetTickCount;

DWORD TickNow() { return tickSource(); }

void TickSetSourceForTest(DWORD(WINAPI* source)()) {
  tickSource = source != nullptr ? source : GetTickCount;
}
