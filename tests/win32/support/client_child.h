// Test fixture: the stand-in program of the client library's tests (client-test-server.exe,
// beside the test programs), started in one of its modes or copied under another name, and a wait for the library's system
// call table that fails, and an event set from another thread after a pause.
#pragma once

#include <windows.h>

#include <string>

#include "veskel_client_win32.h"

// The full path of client-test-server.exe; empty when this program's own path cannot be read.
std::wstring ClientChildPath();
// A copy of it in the temporary folder as `fileName`: the same program under another file
// (a squatter's); its full path, or empty when it cannot be made.
std::wstring ClientChildCopy(const wchar_t* fileName);
// Its start-up title for `mode` and pipe `pipeName`.
std::wstring ClientChildTitle(const wchar_t* mode, const wchar_t* pipeName);
// Starts it with VcLaunch; VC_OK or the launch's result.
VcResult LaunchClientChild(const wchar_t* mode, const wchar_t* pipeName, VcProcess* process);
// The exit code of an ended process, or STILL_ACTIVE after `waitMs`.
DWORD ExitCodeWithin(HANDLE process, DWORD waitMs);
// How many processes of client-test-server.exe's file name run now (-1: cannot tell).
int ClientChildrenRunning();
// Sets `event` from a thread of its own `delayMs` after the call (a cancel, a run's end); the
// thread's handle to wait for and close, or null when no thread could start.
HANDLE SetEventLater(HANDLE event, DWORD delayMs);
// A WaitForMultipleObjects that fails with ERROR_INVALID_HANDLE.
DWORD WINAPI WaitFails(DWORD, const HANDLE*, BOOL, DWORD);
