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
  WorkerStartParams* startParams;
  HWND window;
  EapMethodTable peapTable;
  EapMethodTable tlsTable;
};

BOOL EnableHeapTerminationOnCorruption();
BOOL StartWorker(LaunchState* launch);
BOOL IsLaunchedByService();
// The comparison behind IsLaunchedByService: true only for exactly PRODUCT_DISPLAY_NAME.
BOOL TitleMatchesProduct(const wchar_t* title);
// Shutdown: waits for the worker thread while serving messages sent to this thread's windows
// (a worker may be sending WM_DESTROY just then); a failed wait sleeps 500 ms instead.
void WaitForWorker(HANDLE workerThread);
// Test seam: the pause after a failed wait (SleepEx unless set; null restores it).
typedef DWORD(WINAPI* ShutdownPauseFunction)(DWORD, BOOL);
void ShutdownSetPauseFunction(ShutdownPauseFunction function);
BOOL ReleaseLaunchState(LaunchState* launch);
