// The server end of the service pipe: open, listen, read batches into intake, write replies,
// restart after a client has gone, close. Worker thread only.
//
// The runtime owns the pipe handle and the event handles of its three OVERLAPPED records
// (second handles of the named pipe events, apart from the worker's wait slots).
#pragma once

#include <windows.h>

#include "channel/tray_runtime.h"

// 1 when the pipe exists and listening has begun (or a client is already there), else 0; a
// pipe on which listening failed is closed again.
int OpenPipeEndpoint(TrayRuntime* runtime);

// 1 while a client is awaited; 0 when a client is connected (its event then set); -1 on an
// unexpected error, logged, with no client connected. Callers set connected := (result == 0).
int ListenForClient(HANDLE pipe, OVERLAPPED* connectOverlapped);

// Disconnect and listen again on the same instance (an open pipe only: a closed one has no
// client, so no branch restarts it). When listening fails the pipe is closed (`pipe`
// INVALID_HANDLE_VALUE): no client can come any more, and the worker ends the run.
void RestartListening(TrayRuntime* runtime);

// Reads that StartReading hands to intake in one call when they complete at once; and the
// requests after which it hands on no further read, however few reads brought them (a read of
// the smallest legal requests holds 353).
#define READS_PER_TURN 16
#define REQUESTS_PER_TURN 64

// Issues reads until one stays outstanding, handing each completed batch to intake. Always 0.
// After READS_PER_TURN such reads, or once REQUESTS_PER_TURN requests have been handled since
// the worker woke, a further read that completes at once is left unhandled, its event set: the
// worker's wait reports it to the read branch in its turn.
int StartReading(TrayRuntime* runtime);

// Writes `writeCount` bytes of `writeBuffer` and waits for the write; nonzero when it completed.
// A write that fails (the client has gone) leaves the pipe listening again.
int WriteReply(TrayRuntime* runtime);

// For the client that connected after a write found the last one gone (its connect event
// set): takes the connect, and writes the held reply to it. 1 when written, the reply no
// longer held; 0 when this client went too, the pipe listening again.
int WriteHeldReply(TrayRuntime* runtime);

// How long the close waits for the client to read what was written: a client that connected
// and then neither reads nor closes must not keep the program alive. One bound for the whole
// close, and after the disconnect at most FLUSH_RETURN_MS more for the flush's thread to return.
#define FLUSH_BOUND_MS 60000
#define FLUSH_RETURN_MS 1000

// Flush, disconnect and close the pipe, within FLUSH_BOUND_MS + FLUSH_RETURN_MS, then close
// the three OVERLAPPED events. The flush runs on a thread of its own; the disconnect ends it.
// A reply still held goes first to the next client that connects, within the same bound;
// nobody comes, nothing is written.
void ClosePipeEndpoint(TrayRuntime* runtime);

// Test seam: the close's waits, for a client with a held reply and for the flush's thread
// (WaitForSingleObject unless set; null restores it), so that a test sees the bound asked for.
typedef DWORD(WINAPI* CloseWaitFunction)(HANDLE, DWORD);
void PipeEndpointSetCloseWaitFunction(CloseWaitFunction function);

// Test seam: the flush bound in milliseconds (0 restores FLUSH_BOUND_MS).
void PipeEndpointSetFlushBound(DWORD milliseconds);

// Test seam: the flush the close's thread runs (FlushFileBuffers unless set; null restores
// it), so that a test can hold that thread past the disconnect.
typedef BOOL(WINAPI* FlushFunction)(HANDLE);
void PipeEndpointSetFlushFunction(FlushFunction function);

// Test seam: the function StartReading reads with (ReadFile unless set; null restores it), so
// that a test can see every read issued on the read record and connect a client just before one.
typedef BOOL(WINAPI* ReadFileFunction)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
void PipeEndpointSetReadFunction(ReadFileFunction function);
