// The worker's pipe branches: connect, write and read, and the rule that one read at most is
// outstanding on the read record.
#include "worker/pipe_branches.h"

#include "channel/intake.h"
#include "channel/pipe_endpoint.h"
#include "common/diag.h"

static OverlappedResultFunction takeResult = GetOverlappedResult;

void PipeBranchesSetResultFunction(OverlappedResultFunction function) {
  takeResult = function != nullptr ? function : GetOverlappedResult;
}

// A read is outstanding only on a connected pipe whose read record the system still holds.
// None can be on a pipe that is not connected: every listen follows a disconnect, which ends
// every read, a read that failed at once leaves its record marked pending without one, and no
// branch starts a read after a restart that left no client. A read that has completed while its
// event is still set is the read branch's to handle (one that completed at the wait, or one
// StartReading left at the end of its turn): a new read on the record would overwrite its bytes.
static int ReadOutstanding(const TrayRuntime* runtime) {
  return runtime->connected && (!HasOverlappedIoCompleted(&runtime->readOverlapped) ||
                                WaitForSingleObject(runtime->readOverlapped.hEvent, 0) == WAIT_OBJECT_0);
}

void OnPipeConnect(TrayRuntime* runtime, HANDLE event) {
  if (runtime->replyHeld) {
    // The client that comes for the reply whose write found the last one gone gets it (with
    // the event's line); the close then flushes it. The close takes it the same way when the
    // quit comes first.
    ResetEvent(event);
    WriteHeldReply(runtime);
    return;
  }
  DiagLine(L"<Tray> Receive NamedPipeEvent");
  if (runtime->runOver) {
    // The run has answered: a client that comes now is not read from.
    ResetEvent(event);
    return;
  }
  const int outstanding = ReadOutstanding(runtime);
  DWORD transferred = 0;
  takeResult(runtime->pipe, &runtime->connectOverlapped, &transferred, FALSE /* bWait */);
  runtime->connected = 1;
  ResetEvent(event);
  if (!outstanding) StartReading(runtime);
}

// Takes the operation's result without waiting: `*completed`, `*transferred` and, when not
// completed, `*error`.
static void TakeResult(TrayRuntime* runtime, OVERLAPPED* overlapped, BOOL* completed, DWORD* transferred,
                       DWORD* error) {
  *transferred = 0;
  *completed = takeResult(runtime->pipe, overlapped, transferred, FALSE /* bWait */);
  *error = *completed ? 0 : GetLastError();
}

// The head of the write and read branches: logs the event; on a pipe that is not connected
// (the event set from outside), or once the run has answered, resets it and returns 0: a read
// that completed after the reply is dropped unread, and no read follows it. Otherwise takes the
// operation's result and returns 1.
static int TakePipeResult(TrayRuntime* runtime, HANDLE event, OVERLAPPED* overlapped, BOOL* completed,
                          DWORD* transferred, DWORD* error) {
  DiagLine(L"<Tray> Receive NamedPipeEvent");
  if (!runtime->connected || runtime->runOver) {
    ResetEvent(event);
    return 0;
  }
  TakeResult(runtime, overlapped, completed, transferred, error);
  return 1;
}

void OnPipeWrite(TrayRuntime* runtime, HANDLE event) {
  BOOL completed = FALSE;
  DWORD transferred = 0;
  DWORD error = 0;
  if (!TakePipeResult(runtime, event, &runtime->writeOverlapped, &completed, &transferred, &error)) return;
  if (!completed || transferred != runtime->writeCount) RestartListening(runtime);
  ResetEvent(event);
  // The write event is set from outside while a read is normally outstanding; and after a
  // restart there is no client to read from.
  if (completed && runtime->connected && !ReadOutstanding(runtime)) StartReading(runtime);
}

void OnPipeRead(TrayRuntime* runtime, HANDLE event) {
  BOOL completed = FALSE;
  DWORD transferred = 0;
  DWORD error = 0;
  if (!TakePipeResult(runtime, event, &runtime->readOverlapped, &completed, &transferred, &error)) return;
  if (!completed && error == ERROR_IO_INCOMPLETE) {
    // The event was set from outside while the read is still under way: that read is not a
    // failed one, and restarting would cut the service off. A completion that lands after the
    // look sets the event before the reset, so reset first and look again; still under way,
    // wait again.
    ResetEvent(event);
    TakeResult(runtime, &runtime->readOverlapped, &completed, &transferred, &error);
    if (!completed && error == ERROR_IO_INCOMPLETE) return;
  }
  if (completed && transferred > 0) {
    runtime->readCount = transferred;
    HandleRequestBatch(runtime);
  } else {
    RestartListening(runtime);
  }
  ResetEvent(event);
  // A read that completed with 0 bytes has restarted listening: read again only when a client
  // is there. A read started in the gap before a client's connect would go pending while
  // `connected` is 0, and the connect branch would then start a second one on the same record.
  if (completed && runtime->connected) StartReading(runtime);
}
