// The main thread's end: the message loop, which stops taking messages once the run is over,
// and the wait for the worker, which keeps serving messages sent to its window, so that a
// worker that sends to it just then (a dialog it owns) is not left waiting on it.
#include "main/launch_state.h"
#include "tray/tray_window.h"

static const DWORD FAILED_WAIT_PAUSE_MS = 500;

static ShutdownPauseFunction pause = SleepEx;
static ShutdownWaitFunction waitForWorker = MsgWaitForMultipleObjects;

void ShutdownSetPauseFunction(ShutdownPauseFunction function) {
  pause = function != nullptr ? function : SleepEx;
}

void ShutdownSetWaitFunction(ShutdownWaitFunction function) {
  waitForWorker = function != nullptr ? function : MsgWaitForMultipleObjects;
}

void RunMessageLoop(LaunchState* launch) {
  MSG message;
  // The run-over event comes before the queue: a flood of posted messages cannot hold the
  // loop past it, and each wake takes one posted message at most. Sent messages are served
  // inside the wait and the look; the window destroys itself at the first of them once the
  // run is over, which leaves no more to serve.
  while (!TrayLoopEnded) {
    const DWORD waited = MsgWaitForMultipleObjectsEx(1, &launch->runOverEvent, INFINITE, QS_ALLINPUT,
                                                     MWMO_INPUTAVAILABLE);
    if (waited != WAIT_OBJECT_0 + 1) break;  // the run is over, or the wait failed
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) break;
      DispatchMessageW(&message);
    }
  }
  SetEvent(launch->quitEvent);
  if (launch->window != nullptr && WaitForSingleObject(launch->runOverEvent, 0) == WAIT_OBJECT_0) {
    DestroyTrayWindow(launch->window);
    launch->window = nullptr;
  }
}

void WaitForWorker(HANDLE workerThread) {
  MSG message;
  for (;;) {
    const DWORD waited = waitForWorker(1, &workerThread, FALSE /* fWaitAll */, INFINITE, QS_SENDMESSAGE);
    if (waited == WAIT_OBJECT_0) return;
    if (waited != WAIT_OBJECT_0 + 1) {
      pause(FAILED_WAIT_PAUSE_MS, TRUE /* bAlertable */);
      return;
    }
    // Serves the messages other threads have sent; posted ones stay in the queue unread.
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}
