// Which session a launch goes to: the session attached to the console (asked again for a
// moment while the console is between sessions), the session of a signed-in, active user
// (the console's first, then any other, Remote Desktop included), or the caller's own id.
#pragma once

#include "veskel_client_win32.h"

namespace vc_internal {

// `*session` := the session that `choice` names. VC_OK; VC_ERROR_NO_USER (*lastError 0) when
// no session of that kind is active; VC_ERROR_SYSTEM (*lastError) when the sessions cannot be listed.
VcResult ChooseSession(DWORD choice, DWORD* session, DWORD* lastError);

}  // namespace vc_internal
