// The worker's records: TrayRuntime (pipe, overlapped records, buffers, the pending request)
// and PendingRequest (the one request that waits for the user, with its own copies).
//
// Ownership: the worker thread allocates the TrayRuntime zero-filled and frees it when its loop
// ends; the runtime owns `pending`, and a PendingRequest owns every block it points to (all from
// HeapAllocZeroed, released only by FreePendingRequest). The method tables are not owned.
#pragma once

#include <windows.h>

#include "channel/message_format.h"

struct EapMethodTable;

struct PendingRequest {
  DWORD arrivalTick;            // TickNow at acceptance
  BOOL promptShown;             // 0 after the balloon hid, until shown again or answered
  DWORD shownTick;              // TickNow at the prompt's last show (its arrival at first)
  BOOL reshowAtOnce;            // 1 after a restart of the shell, until the next show
  HWND window;                  // the tray window: parent of the EAP dialogs
  EapMethodTable* methodTable;  // PEAP for eapType 25, EAP-TLS for any other value
  RequestHeader header;         // the request's first 214 bytes exactly as received
  BYTE* connData;               // identity request: its connection data, connDataSize bytes
  BYTE* uiData;                 // interactive-UI request: its UI data, uiDataSize bytes
  BYTE* userDataOut;            // what identity collection returned
  DWORD userDataOutSize;
  WCHAR* identity;              // without terminator
  DWORD identityLength;         // UTF-16 units
  BYTE* uiDataOut;              // what the interactive dialog returned
  DWORD uiDataOutSize;
};

struct TrayRuntime {
  HANDLE pipe;                   // INVALID_HANDLE_VALUE when closed (null before opening)
  OVERLAPPED connectOverlapped;  // event: "DOT1X_NAMED_PIPE_CONNECT"
  OVERLAPPED writeOverlapped;    // event: "DOT1X_NAMED_PIPE_WRITE"
  OVERLAPPED readOverlapped;     // event: "DOT1X_NAMED_PIPE_READ"; at most one read outstanding
  BYTE readBuffer[PIPE_BUFFER_SIZE];
  DWORD readCount;
  BYTE writeBuffer[PIPE_BUFFER_SIZE];
  DWORD writeCount;
  BOOL connected;
  // 1 once the run has given its one reply (or found it too large, or given up): from then on
  // no read is handled or started, so no request is accepted and nothing follows the reply.
  BOOL runOver;
  // 1 while the reply, whose write found the client gone, waits in writeBuffer for the next
  // client to connect: it gets the reply instead of a read, within the close bound.
  BOOL replyHeld;
  DWORD pipeEventTick;  // TickNow at the worker's start and at each connect, read or disconnect
  // 1 when a read turn stopped at its bound with the next read left due: the next wait looks
  // at the click and the balloon's events before the pipe's.
  BOOL readTurnCut;
  // Identity and interactive-UI requests intake has handled since the worker woke: a turn of
  // reads also ends at REQUESTS_PER_TURN of them.
  DWORD turnRequests;
  HWND window;
  HANDLE runOverEvent;  // set when the run is over, for the main thread (not owned)
  PendingRequest* pending;
  EapMethodTable* peapTable;
  EapMethodTable* tlsTable;
};
