// Process-wide values written once at start-up by the main thread, before the worker runs.
#pragma once

#include <windows.h>

// The program's module handle (GetModuleHandleW(nullptr)): window class, window, icons.
extern HINSTANCE AppInstance;

// The unnamed manual-reset quit event, set when the main thread's message loop has ended.
extern HANDLE AppQuitEvent;

// The unnamed manual-reset event the worker sets when the run is over: the main thread's loop
// ends on it, and the window serves nothing more once it is set.
extern HANDLE AppRunOverEvent;
