// The server end of the service pipe: listening, reading batches into intake, writing replies.
#include "channel/pipe_endpoint.h"

#include <string.h>

#include "channel/intake.h"
#include "channel/pipe_create.h"
#include "common/diag.h"
#include "common/tick.h"
#include "common/text_buffer.h"
#include "worker/event_names.h"
#include "worker/object_security.h"

static ReadFileFunction readFile = ReadFile;
static FlushFunction flushPipe = FlushFileBuffers;
static DWORD flushBoundMs = FLUSH_BOUND_MS;
static CloseWaitFunction closeWait = WaitForSingleObject;

void PipeEndpointSetCloseWaitFunction(CloseWaitFunction function) {
  closeWait = function != nullptr ? function : WaitForSingleObject;
}

void PipeEndpointSetFlushBound(DWORD milliseconds) {
  flushBoundMs = milliseconds != 0 ? milliseconds : FLUSH_BOUND_MS;
}

void PipeEndpointSetReadFunction(ReadFileFunction function) {
  readFile = function != nullptr ? function : ReadFile;
}

void PipeEndpointSetFlushFunction(FlushFunction function) {
  flushPipe = function != nullptr ? function : FlushFileBuffers;
}

// A pipe on which listening failed serves no client and never will: it is closed, which the
// worker takes for the end of the run.
static void ClosePipeHandle(TrayRuntime* runtime) {
  CloseHandle(runtime->pipe);
  runtime->pipe = INVALID_HANDLE_VALUE;
  runtime->connected = FALSE;
}

static int OpenOverlappedEvent(OVERLAPPED* overlapped, const wchar_t* name) {
  overlapped->hEvent = OpenEventW(EVENT_OPEN_ACCESS, FALSE /* inherit */, name);
  return overlapped->hEvent != nullptr;
}

static void CloseOverlappedEvent(OVERLAPPED* overlapped) {
  if (overlapped->hEvent != nullptr) CloseHandle(overlapped->hEvent);
  overlapped->hEvent = nullptr;
}

static void LogListenFailure(DWORD error) {
  wchar_t storage[96];
  TextBuffer line;
  TextInit(&line, storage, sizeof storage / sizeof storage[0]);
  TextAppend(&line, L"<Tray> ERROR:: listening on the pipe failed: ");
  TextAppendSigned(&line, static_cast<int32_t>(error));
  DiagLine(line.data);
}

int OpenPipeEndpoint(TrayRuntime* runtime) {
  ObjectSecurity security;
  SECURITY_ATTRIBUTES attributes = {};
  int result = 0;
  if (BuildObjectSecurity(ACCESS_PIPE_LOCAL_SYSTEM, &security) != 0) goto cleanup;

  ObjectSecurityAttributes(&security, &attributes);
  runtime->pipe = INVALID_HANDLE_VALUE;
  runtime->connected = FALSE;

  // Opened events stay in their records on failure; ClosePipeEndpoint closes them.
  if (!OpenOverlappedEvent(&runtime->connectOverlapped, EVENT_PIPE_CONNECT) ||
      !OpenOverlappedEvent(&runtime->writeOverlapped, EVENT_PIPE_WRITE) ||
      !OpenOverlappedEvent(&runtime->readOverlapped, EVENT_PIPE_READ)) {
    goto cleanup;
  }
  runtime->pipe = CreateServicePipe(&attributes);
  if (runtime->pipe == INVALID_HANDLE_VALUE) goto cleanup;

  {
    const int listening = ListenForClient(runtime->pipe, &runtime->connectOverlapped);
    if (listening < 0) {
      ClosePipeHandle(runtime);
      goto cleanup;
    }
    runtime->connected = listening == 0;
  }
  result = 1;

cleanup:
  FreeObjectSecurity(&security);
  return result;
}

int ListenForClient(HANDLE pipe, OVERLAPPED* connectOverlapped) {
  for (;;) {
    if (ConnectNamedPipe(pipe, connectOverlapped)) {
      SetEvent(connectOverlapped->hEvent);
      return 0;
    }
    const DWORD error = GetLastError();
    switch (error) {
      case ERROR_NO_DATA:  // a client came and went before we listened: listen anew
        if (DisconnectNamedPipe(pipe)) continue;
        LogListenFailure(GetLastError());  // never spin on a pipe that cannot be reset
        return -1;
      case ERROR_PIPE_CONNECTED:  // a client came before we listened: no completion will follow
        SetEvent(connectOverlapped->hEvent);
        return 0;
      case ERROR_PIPE_LISTENING:
      case ERROR_IO_PENDING:
        return 1;
      default:
        // No client is there and none will be announced: not connected, and said so.
        LogListenFailure(error);
        return -1;
    }
  }
}

void RestartListening(TrayRuntime* runtime) {
  DisconnectNamedPipe(runtime->pipe);
  const int listening = ListenForClient(runtime->pipe, &runtime->connectOverlapped);
  if (listening < 0) {
    ClosePipeHandle(runtime);
  } else {
    runtime->connected = listening == 0;
  }
}

int StartReading(TrayRuntime* runtime) {
  for (DWORD completed = 0;; ++completed) {
    runtime->readCount = 0;
    memset(runtime->readBuffer, 0, sizeof runtime->readBuffer);
    if (readFile(runtime->pipe, runtime->readBuffer, sizeof runtime->readBuffer, &runtime->readCount,
                 &runtime->readOverlapped)) {
      // A client that keeps the pipe full would keep us here for ever, away from the quit and
      // every other event: after a turn's worth of reads or of requests, this completion is
      // left to the read branch, its event set, as if it had come a moment later.
      if (completed == READS_PER_TURN || runtime->turnRequests >= REQUESTS_PER_TURN) {
        SetEvent(runtime->readOverlapped.hEvent);
        runtime->readTurnCut = 1;
        return 0;
      }
      // Completed at once: handle it now, its event must not wake the worker for it again.
      if (runtime->readCount > 0) {
        HandleRequestBatch(runtime);
        ResetEvent(runtime->readOverlapped.hEvent);
      }
      continue;
    }
    if (GetLastError() != ERROR_IO_PENDING) RestartListening(runtime);  // the client has gone
    return 0;
  }
}

int WriteReply(TrayRuntime* runtime) {
  DWORD written = 0;
  BOOL result = WriteFile(runtime->pipe, runtime->writeBuffer, runtime->writeCount, &written,
                          &runtime->writeOverlapped);
  if (!result) {
    if (GetLastError() == ERROR_IO_PENDING) {
      result = GetOverlappedResult(runtime->pipe, &runtime->writeOverlapped, &written, TRUE /* wait */);
      if (!result) CancelIo(runtime->pipe);
    }
    // The client went before or during the write: listen for the next one.
    if (!result) RestartListening(runtime);
  }
  ResetEvent(runtime->writeOverlapped.hEvent);
  return result;
}

int WriteHeldReply(TrayRuntime* runtime) {
  DWORD transferred = 0;
  DiagLine(L"<Tray> Receive NamedPipeEvent");
  GetOverlappedResult(runtime->pipe, &runtime->connectOverlapped, &transferred, FALSE /* bWait */);
  ResetEvent(runtime->connectOverlapped.hEvent);
  runtime->connected = TRUE;
  runtime->replyHeld = !WriteReply(runtime);
  return !runtime->replyHeld;
}

// The held reply goes to the next client that connects within `boundMs`, while the pipe still
// listens; what is left of the bound is returned for the flush.
static DWORD WriteHeldReplyWithin(TrayRuntime* runtime, DWORD boundMs) {
  const DWORD start = TickNow();
  for (;;) {
    const DWORD spent = TickNow() - start;
    if (spent >= boundMs) return 0;
    if (!runtime->replyHeld) return boundMs - spent;
    if (closeWait(runtime->connectOverlapped.hEvent, boundMs - spent) != WAIT_OBJECT_0) return 0;
    WriteHeldReply(runtime);
    if (runtime->pipe == INVALID_HANDLE_VALUE) return 0;  // listening again failed
  }
}

static DWORD WINAPI FlushPipe(LPVOID pipe) {
  flushPipe(static_cast<HANDLE>(pipe));  // returns once the client has read everything
  return 0;
}

// Lets the client read the last reply before the cut, within one bound for the whole close.
// The flush blocks until the client reads or closes, so it runs on a thread of its own; the
// disconnect that follows makes a flush still blocked return, and the thread gets at most
// FLUSH_RETURN_MS more to do so, never a second bound (the first wait ended either with the
// thread or with the bound). Without that thread there is no flush: the run must end, even if
// an unread reply is then lost.
static void FlushAndDisconnect(HANDLE pipe, DWORD boundMs) {
  HANDLE flusher = CreateThread(nullptr, 0 /* default stack */, FlushPipe, pipe, 0 /* run now */, nullptr);
  if (flusher != nullptr) closeWait(flusher, boundMs);
  DisconnectNamedPipe(pipe);
  if (flusher != nullptr) {
    WaitForSingleObject(flusher, FLUSH_RETURN_MS);
    CloseHandle(flusher);
  }
}

void ClosePipeEndpoint(TrayRuntime* runtime) {
  if (runtime->pipe != INVALID_HANDLE_VALUE && runtime->pipe != nullptr) {
    // A held reply and the flush share the one bound; listening again may fail meanwhile,
    // which closes the pipe.
    const DWORD left = WriteHeldReplyWithin(runtime, flushBoundMs);
    if (runtime->pipe != INVALID_HANDLE_VALUE) {
      FlushAndDisconnect(runtime->pipe, left);
      CloseHandle(runtime->pipe);
      runtime->pipe = INVALID_HANDLE_VALUE;
    }
  }
  CloseOverlappedEvent(&runtime->connectOverlapped);
  CloseOverlappedEvent(&runtime->writeOverlapped);
  CloseOverlappedEvent(&runtime->readOverlapped);
}
