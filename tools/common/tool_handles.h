// How many handles a process holds, read from the system's handle table: GetProcessHandleCount
// reads 0 under Wine, while the table is right there and on Windows.
#pragma once

#include <windows.h>

// The handles `processId` holds now; -1 when the table cannot be read.
long ToolProcessHandleCount(DWORD processId);
