// The run's clock: the millisecond tick that request arrivals, pipe events and the idle
// handler are measured with, one source for all of them so that a test can move it.
#pragma once

#include <windows.h>

// GetTickCount, unless a test has set another source.
DWORD TickNow();

// Test seam: the source of TickNow (null restores GetTickCount).
void TickSetSourceForTest(DWORD(WINAPI* source)());
