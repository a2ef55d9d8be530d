// How many handles a process holds, read from the system's handle table: GetProcessHandleCount
// reads 0 under Wine, while the table is right there and on Windows.
#pragma once

#include <windows.h>

// The handles `processId` holds now; -1 when the table cannot be read. A running process always
// holds some (the loader and the run time open them), so a table that lists none for it
// has not told us its count: that is -1 too, never 0.
long ToolProcessHandleCount(DWORD processId);
