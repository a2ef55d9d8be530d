// Request intake: turns the bytes of a completed pipe read into the pending request.
//
// Runs on the worker thread only. The runtime owns `pending`; accepting a request replaces it
// (the old one is freed without a reply) and prompts the user.
#pragma once

#include <windows.h>

#include "channel/tray_runtime.h"

// Splits `readBuffer` (`readCount` bytes) into requests and accepts each identity or
// interactive-UI request in order, each replacing the one before; then prompts once, for the
// one left pending, when the read accepted any. Counts `readCount` down. Always 1.
int HandleRequestBatch(TrayRuntime* runtime);

// `request` is the first byte of a request of that type inside `readBuffer`. 1 when it became
// the pending request; 0 when it did not (memory ran out, or its block lies outside it), and
// then the request that was pending stays pending with its prompt.
int AcceptIdentityRequest(TrayRuntime* runtime, const BYTE* request);
int AcceptInteractiveUiRequest(TrayRuntime* runtime, const BYTE* request);

// Releases the record and every block it owns; null is ignored.
void FreePendingRequest(PendingRequest* request);
