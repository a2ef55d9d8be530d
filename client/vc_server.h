// Who the pipe's server is: the program that was started, an earlier run of the same program
// file in the same session (left running after a cancel, a deadline or a crashed service), or
// a squatter; and, when the started program ended before it listened, why.
#pragma once

#include "veskel_client_win32.h"

namespace vc_internal {

// The open pipe's server against the started program. VC_OK (also on XP, where the server
// cannot be named); VC_ERROR_EARLIER_RUN with `earlierRun` (may be null) holding that process;
// VC_ERROR_WRONG_SERVER; VC_ERROR_SYSTEM. The pipe is left open: the caller closes it on
// anything but VC_OK, before a byte is written.
VcResult TellServer(HANDLE pipe, HANDLE started, DWORD startedId, VcProcess* earlierRun, DWORD* lastError);

// Why the started program ended before its pipe opened for us, looked for in this order:
// another process holds pipe `name` (VC_ERROR_EARLIER_RUN, VC_ERROR_WRONG_SERVER, or
// VC_ERROR_PIPE_TAKEN while it serves another client or, on XP, cannot be named); the system directory that the 32-bit
// program sees holds no rastls.dll (VC_ERROR_NO_METHOD_LIBRARY); else VC_ERROR_ENDED_AT_START
// (its start-up title, or the EAP method's start-up). Writes nothing to any pipe.
VcResult WhyEndedAtStart(const wchar_t* name, HANDLE started, DWORD startedId, VcProcess* earlierRun,
                         DWORD* lastError);

}  // namespace vc_internal
