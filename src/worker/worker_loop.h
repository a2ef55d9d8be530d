// The worker thread: its start record, the six-slot wait loop and the idle handler.
#pragma once

#include <windows.h>

#include "channel/tray_runtime.h"

struct EapMethodTable;

// Filled and owned by the main thread; the worker reads it only while it starts.
struct WorkerStartParams {
  HANDLE quitEvent;  // the worker waits on a duplicate
  HWND window;
  EapMethodTable* peapTable;
  EapMethodTable* tlsTable;
  HANDLE runOverEvent;  // the worker sets it when the run is over; may be null
};

#define IDLE_TIMEOUT_MS 5000
#define REQUEST_EXPIRY_MS 180000

DWORD WINAPI WorkerThreadMain(LPVOID startParams);
// 0 after a quit, 1 after a failure.
DWORD RunWorkerLoop(WorkerStartParams* params);
void OnIdleTimeout(TrayRuntime* runtime);

// Test seam: the loop's wait (WaitForMultipleObjectsEx unless set; null restores it), so that
// a test can see the idle time-out the loop asks for and shorten it.
typedef DWORD(WINAPI* WorkerWaitFunction)(DWORD, const HANDLE*, BOOL, DWORD, BOOL);
void WorkerSetWaitFunctionForTest(WorkerWaitFunction function);
