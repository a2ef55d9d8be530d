// The main thread's wait for the worker at shutdown, which keeps serving messages sent to its
// window, so that a worker that sends WM_DESTROY just then is not left waiting on it.
#include "main/launch_state.h"

static const DWORD FAILED_WAIT_PAUSE_MS = 500;

static ShutdownPauseFunction pause = SleepEx;

void ShutdownSetPauseFunction(ShutdownPauseFunction function) {
  pause = function != nullptr ? function : SleepEx;
}

void WaitForWorker(HANDLE workerThread) {
  MSG message;
  for (;;) {
    const DWORD waited = MsgWaitForMultipleObjects(1, &workerThread, FALSE /* fWaitAll */, INFINITE,
                                                   QS_SENDMESSAGE);
    if (waited == WAIT_OBJECT_0) return;
    if (waited != WAIT_OBJECT_0 + 1) {
      pause(FAILED_WAIT_PAUSE_MS, TRUE /* bAlertable */);
      return;
    }
    // Serves the messages other threads have sent; posted ones stay in the queue unread.
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}
