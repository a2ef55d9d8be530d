// The worker loop's branches for the pipe's connect, write and read events: what each does
// with the operation's result, and which of them may start the next read. Worker thread only.
#pragma once

#include <windows.h>

#include "channel/tray_runtime.h"

// Each takes the runtime and the wait slot's own handle of the event, which it resets.
void OnPipeConnect(TrayRuntime* runtime, HANDLE event);
void OnPipeWrite(TrayRuntime* runtime, HANDLE event);
void OnPipeRead(TrayRuntime* runtime, HANDLE event);

// Test seam: the function the branches take an operation's result with (GetOverlappedResult
// unless set; null restores it), so that a test can land a completion between two steps.
typedef BOOL(WINAPI* OverlappedResultFunction)(HANDLE, LPOVERLAPPED, LPDWORD, BOOL);
void PipeBranchesSetResultFunction(OverlappedResultFunction function);
