// The worker thread: the six-slot wait, the branch per signalled slot, and the idle handler.
#include "worker/worker_loop.h"

#include "channel/intake.h"
#include "channel/pipe_endpoint.h"
#include "channel/replies.h"
#include "common/diag.h"
#include "common/heap.h"
#include "common/tick.h"
#include "eap/credential.h"
#include "tray/notify_icon.h"
#include "worker/pipe_branches.h"
#include "worker/worker_events.h"

static const DWORD FAILED_WAIT_PAUSE_MS = 500;
// The least time from one show of a request's prompt to the next: on today's Windows each show
// is a toast, and one that times out comes back at the next idle time-out otherwise.
static const DWORD RESHOW_INTERVAL_MS = 30000;

static WorkerWaitFunction waitForSlots = WaitForMultipleObjectsEx;

void WorkerSetWaitFunctionForTest(WorkerWaitFunction function) {
  waitForSlots = function != nullptr ? function : WaitForMultipleObjectsEx;
}

// Ends the run: the pipe is served no more (a request that comes now would be prompted for and
// answered by a program that is going away), and the main thread is told. Its message loop
// ends on the event, destroys the window (the icon goes with it) and sets the quit event. Told
// so, and by a posted WM_DESTROY for a window without the loop, never by a sent message: one
// would wait behind whatever others send to the window, as long as they keep sending.
static void EndRun(TrayRuntime* runtime) {
  runtime->runOver = TRUE;
  if (runtime->runOverEvent != nullptr) SetEvent(runtime->runOverEvent);
  PostMessageW(runtime->window, WM_DESTROY, 0 /* wParam */, 0 /* lParam */);
}

// Serves the pending request through its EAP method and writes the one reply.
static void AnswerPendingRequest(TrayRuntime* runtime, PendingRequest* request) {
  DiagLine(L"Pthread ok");
  if (request->header.msgType == REQUEST_IDENTITY) {
    DiagLine(L"Display Identity");
    if (CollectIdentity(request)) {
      DiagLine(L"<Tray> About to send identity info back to miru");
      SendIdentityReply(request, runtime);
    } else {
      DiagLine(L"Identity error");
      SendFailureReply(request, runtime);
    }
  } else if (RunInteractiveUi(request)) {
    SendInteractiveUiReply(request, runtime);
  } else {
    SendFailureReply(request, runtime);
  }
}

// An answered or expired request is no longer pending: a click or an idle time-out that comes
// before the quit finds nothing to answer, so a run calls the method and replies once.
static void ReleaseAnsweredRequest(TrayRuntime* runtime) {
  FreePendingRequest(runtime->pending);
  runtime->pending = nullptr;
}

static void OnGetIdentity(TrayRuntime* runtime, HANDLE event) {
  DiagLine(L"User Event");
  if (runtime->pending != nullptr) {
    AnswerPendingRequest(runtime, runtime->pending);
    ReleaseAnsweredRequest(runtime);
  }
  ResetEvent(event);
  EndRun(runtime);
}

// A restarted shell (noted by the window procedure) has lost icon and balloon: the re-show is
// due at once, not after the interval.
static void OnBalloonHide(TrayRuntime* runtime, HANDLE event) {
  const int restarted = TakeShellRestarted();
  if (runtime->pending != nullptr) {
    runtime->pending->promptShown = 0;
    if (restarted) runtime->pending->reshowAtOnce = 1;
  }
  ResetEvent(event);
}

typedef void (*SlotBranch)(TrayRuntime* runtime, HANDLE event);

// Slot order is the order of precedence; the quit slot has no branch, it ends the loop.
// The slots in the order the wait looks at them: as numbered, or after a cut read turn with
// the click and the balloon's events before the pipe's.
static const BYTE slotOrder[WAIT_SLOT_COUNT] = {0, 1, 2, 3, 4, 5};
static const BYTE orderAfterCutTurn[WAIT_SLOT_COUNT] = {
    SLOT_QUIT, SLOT_GET_IDENTITY, SLOT_BALLOON_HIDE, SLOT_PIPE_CONNECT, SLOT_PIPE_WRITE, SLOT_PIPE_READ,
};

static const SlotBranch slotBranches[WAIT_SLOT_COUNT] = {
    nullptr, OnPipeConnect, OnPipeWrite, OnPipeRead, OnGetIdentity, OnBalloonHide,
};

// Ends the run when its time is up: the pending request's expiry (the failure reply), or, with
// nothing pending, as long a time without a pipe event. 1 when it ended the run.
static int EndRunIfDue(TrayRuntime* runtime) {
  const DWORD now = TickNow();
  PendingRequest* request = runtime->pending;
  // Unsigned differences: a wrap of the tick counter does no harm.
  if (request == nullptr) {
    // Nothing to answer for as long as a request may wait: no service is coming (it never
    // connected, or went, or wrote nothing we take), and the run ends as after an expiry, so
    // that the process does not hold its window, and with it the single-instance marker, for
    // ever. A connect, a read or a disconnect starts the count anew.
    if (runtime->runOver || static_cast<DWORD>(now - runtime->pipeEventTick) <= REQUEST_EXPIRY_MS) return 0;
  } else {
    if (static_cast<DWORD>(now - request->arrivalTick) <= REQUEST_EXPIRY_MS) return 0;
    SendFailureReply(request, runtime);
    ReleaseAnsweredRequest(runtime);
  }
  EndRun(runtime);
  return 1;
}

// A hidden prompt is shown again, silently, once RESHOW_INTERVAL_MS have passed since its last
// show (at once after a restart of the shell).
void OnIdleTimeout(TrayRuntime* runtime) {
  PendingRequest* request = runtime->pending;
  if (EndRunIfDue(runtime) || request == nullptr || request->promptShown || IsWindows2000()) return;
  const DWORD now = TickNow();
  if (!request->reshowAtOnce && static_cast<DWORD>(now - request->shownTick) < RESHOW_INTERVAL_MS) return;
  ShowCredentialPromptAgain(runtime->window, request->header.connectionName, request->header.ssid,
                            GetLe32(request->header.ssidLength));
  request->promptShown = 1;
  request->reshowAtOnce = 0;
  request->shownTick = now;
}

DWORD RunWorkerLoop(WorkerStartParams* params) {
  DWORD result = 1;
  HANDLE waitSlots[WAIT_SLOT_COUNT] = {};
  TrayRuntime* runtime = static_cast<TrayRuntime*>(HeapAllocZeroed(sizeof(TrayRuntime)));
  if (runtime == nullptr) {
    DiagLine(L"<Tray> Failed to allocate tray runtime object");
    goto cleanup;
  }
  // Result not tested: an empty quit slot makes the first wait fail.
  DuplicateHandle(GetCurrentProcess(), params->quitEvent, GetCurrentProcess(), &waitSlots[SLOT_QUIT],
                  SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE /* bInheritHandle */, 0 /* dwOptions */);
  runtime->tlsTable = params->tlsTable;
  runtime->peapTable = params->peapTable;
  runtime->window = params->window;
  runtime->runOverEvent = params->runOverEvent;
  // Without all five events the pipe is not made: a missing click or balloon event would only
  // show as a failed wait once a client might already be connected.
  if (!CreateWorkerEvents(waitSlots) || !OpenPipeEndpoint(runtime)) {
    // Without the pipe no request can ever arrive and there is nothing to click: end as after
    // a failure, so that the process ends instead of holding its window, and with it the
    // single-instance marker, for ever.
    DiagLine(L"<Tray> ERROR:: cannot open the pipe");
    goto cleanup;
  }
  runtime->pipeEventTick = TickNow();

  for (;;) {
    // After a read turn cut at its bound the read is due again at once; the click and the
    // balloon's events, which rank below it, get the first look then (the quit still first),
    // so that a client keeping the pipe full cannot hold them back.
    const BYTE* order = runtime->readTurnCut ? orderAfterCutTurn : slotOrder;
    HANDLE ordered[WAIT_SLOT_COUNT];
    for (DWORD at = 0; at < WAIT_SLOT_COUNT; ++at) ordered[at] = waitSlots[order[at]];
    runtime->readTurnCut = 0;
    DWORD waited = waitForSlots(WAIT_SLOT_COUNT, ordered, FALSE /* bWaitAll */, IDLE_TIMEOUT_MS,
                                TRUE /* bAlertable */);
    if (waited < WAIT_OBJECT_0 + WAIT_SLOT_COUNT) waited = WAIT_OBJECT_0 + order[waited - WAIT_OBJECT_0];
    if (waited == WAIT_OBJECT_0 + SLOT_QUIT) {
      result = 0;
      break;
    }
    if (waited == WAIT_FAILED) {
      Sleep(FAILED_WAIT_PAUSE_MS);
      break;
    }
    if (waited == WAIT_TIMEOUT) {
      OnIdleTimeout(runtime);
    } else if (waited > WAIT_OBJECT_0 && waited < WAIT_OBJECT_0 + WAIT_SLOT_COUNT) {
      const DWORD slot = waited - WAIT_OBJECT_0;
      // A connect, or a read that brought data or found the client gone.
      if (slot == SLOT_PIPE_CONNECT || slot == SLOT_PIPE_READ) runtime->pipeEventTick = TickNow();
      runtime->turnRequests = 0;
      slotBranches[slot](runtime, waitSlots[slot]);
      // Events that never pause for the idle time-out (a flood, an event set again and again)
      // must not keep a request from its expiry, nor an empty run from its end.
      EndRunIfDue(runtime);
    }  // else WAIT_IO_COMPLETION or an abandoned wait: nothing to do
    if (runtime->pipe == INVALID_HANDLE_VALUE) {
      // Listening again failed, and the pipe is closed: as when it could not be opened.
      DiagLine(L"<Tray> ERROR:: cannot open the pipe");
      break;
    }
  }

cleanup:
  for (DWORD slot = 0; slot < WAIT_SLOT_COUNT; ++slot) {
    if (waitSlots[slot] != nullptr) CloseHandle(waitSlots[slot]);
  }
  if (runtime != nullptr) {
    FreePendingRequest(runtime->pending);
    runtime->pending = nullptr;
    ClosePipeEndpoint(runtime);
    HeapRelease(runtime);
  }
  return result;
}

DWORD WINAPI WorkerThreadMain(LPVOID startParams) {
  WorkerStartParams* params = static_cast<WorkerStartParams*>(startParams);
  const HWND window = params->window;
  HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROCRET, DialogForegroundHook, nullptr /* hMod */,
                                 GetCurrentThreadId());
  const DWORD result = RunWorkerLoop(params);
  if (hook != nullptr) UnhookWindowsHookEx(hook);
  ReleasePromptIcon();  // no prompt follows: this thread alone shows them
  // A worker that ends on its own (no runtime, a failed wait) has no one left to answer a
  // request: close the window, so that the process ends as after an answered request instead
  // of keeping its window, and with it the single-instance marker, for ever.
  if (result != 0) PostMessageW(window, WM_CLOSE, 0 /* wParam */, 0 /* lParam */);
  ExitThread(result);
}
