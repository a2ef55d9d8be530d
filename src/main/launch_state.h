// The main thread's launch record and the start-up steps around it.
//
// LaunchState lives in the entry's frame for the whole run, starts all zero, owns the start
// parameters and holds both method tables by value; the worker reaches the tables by reference,
// so the record outlives the worker thread.
#pragma once

#include <windows.h>

#include "eap/eap_method.h"

struct WorkerStartParams;

struct LaunchState {
  HANDLE workerThread;
  HANDLE quitEvent;  // copy of AppQuitEvent, not owned
  HANDLE runOverEvent;  // copy of AppRunOverEvent, not owned
  WorkerStartParams* startParams;
  HWND window;
  EapMethodTable peapTable;
  EapMethodTable tlsTable;
};

// Asks the system to end the process on heap corruption (HeapSetInformation, where the system
// has it). TRUE when it took the request.
BOOL EnableHeapTerminationOnCorruption();
// Test seam: the function called in place of the system's HeapSetInformation once that is found
// (null: the system's), so that a test sees what is asked for.
typedef BOOL(WINAPI* HeapSetInformationFn)(HANDLE, HEAP_INFORMATION_CLASS, PVOID, SIZE_T);
void LaunchSetHeapSetInformationForTest(HeapSetInformationFn function);
BOOL StartWorker(LaunchState* launch);
BOOL IsLaunchedByService();
// The comparison behind IsLaunchedByService: true only for exactly PRODUCT_DISPLAY_NAME.
BOOL TitleMatchesProduct(const wchar_t* title);
// The main thread's message loop: serves the thread's messages, posted ones one at a time,
// until the window procedure ends it (Exit, WM_DESTROY) or the worker sets the run-over event,
// then sets the quit event. Once the run is over the window is destroyed at once (the icon
// goes with it), so that nothing sent or posted to it afterwards is served.
void RunMessageLoop(LaunchState* launch);
// Shutdown: waits for the worker thread while serving messages sent to this thread's windows
// (after Exit, a dialog the worker shows may be sending to the window); a failed wait sleeps
// 500 ms instead.
void WaitForWorker(HANDLE workerThread);
// Test seam: the pause after a failed wait (SleepEx unless set; null restores it).
typedef DWORD(WINAPI* ShutdownPauseFunction)(DWORD, BOOL);
void ShutdownSetPauseFunction(ShutdownPauseFunction function);
// Test seam: the shutdown wait's own wait (MsgWaitForMultipleObjects unless set; null
// restores it), so that a test can count how often it returns.
typedef DWORD(WINAPI* ShutdownWaitFunction)(DWORD, const HANDLE*, BOOL, DWORD, DWORD);
void ShutdownSetWaitFunction(ShutdownWaitFunction function);
BOOL ReleaseLaunchState(LaunchState* launch);
