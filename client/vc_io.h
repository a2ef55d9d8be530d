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

Waits DeadlineOnly(DWORD timeoutMs);

// Waits for `waits` alone for up to `pauseMs` (a pause between tries). VC_OK when the pause
// ran out; VC_ERROR_CANCELLED, VC_ERROR_PROGRAM_ENDED, VC_ERROR_TIMEOUT (the deadline) or
// VC_ERROR_SYSTEM.
VcResult Pause(const Waits* waits, DWORD pauseMs, DWORD* lastError);

// Opens `name` for the client end once (overlapped, the server allowed to identify us but not
// to impersonate us). 1 with pipe->handle set; 0 with the open's error in *lastError.
int OpenOnce(VcPipe* pipe, const wchar_t* name, DWORD* lastError);

// One write of the whole request, or one read, finished under `waits`.
VcResult WriteAll(VcPipe* pipe, const uint8_t* bytes, uint32_t size, const Waits* waits, DWORD* lastError);
VcResult ReadSome(VcPipe* pipe, uint8_t* into, uint32_t want, const Waits* waits, uint32_t* got, DWORD* lastError);

// Reads one reply into `buffer`, going on from pipe->partial bytes already there.
VcResult ReceiveReply(VcPipe* pipe, uint8_t* buffer, uint32_t* received, const Waits* waits, DWORD* lastError);

}  // namespace vc_internal
