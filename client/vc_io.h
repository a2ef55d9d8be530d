// The pipe's waits, shared by the single steps and the one-call round trip: every wait ends
// when its I/O is done, at the caller's deadline, when the caller's cancel event is set, or
// when the started program has ended; what ends it is told apart in the result.
#pragma once

#include "veskel_client_win32.h"

namespace vc_internal {

// What a wait watches besides its I/O. `process` and `cancel` may be null.
struct Waits {
  HANDLE process;
  HANDLE cancel;
  DWORD start;    // GetTickCount() when the deadline's clock started
  DWORD limitMs;  // INFINITE: no deadline
};

// The pause between two tries of the open while the pipe is not there yet or taken.
const DWORD kOpenPauseMs = 20;

// Opens `name` for the client end (overlapped, the server allowed to identify us but not to
// impersonate us), trying again every `pauseMs` while it does not exist or is taken, until it
// opens or `waits` end the wait (*lastError then the open's error after a time-out); any other
// error (access denied above all) ends it at once, VC_ERROR_SYSTEM.
VcResult OpenRetrying(VcPipe* pipe, const wchar_t* name, const Waits* waits, DWORD pauseMs, DWORD* lastError);

// Closes the record's end of the pipe, if open; what came of a reply goes with it.
void CloseEnd(VcPipe* pipe);

// One write of the whole request, or one read, finished under `waits`.
VcResult WriteAll(VcPipe* pipe, const uint8_t* bytes, uint32_t size, const Waits* waits, DWORD* lastError);
VcResult ReadSome(VcPipe* pipe, uint8_t* into, uint32_t want, const Waits* waits, uint32_t* got, DWORD* lastError);

// Reads one reply into `buffer`, going on from pipe->partial bytes already there.
VcResult ReceiveReply(VcPipe* pipe, uint8_t* buffer, uint32_t* received, const Waits* waits, DWORD* lastError);

}  // namespace vc_internal
