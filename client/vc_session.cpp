// The session choices of VcLaunchInSession.
#include "vc_session.h"

#include "vc_system.h"

namespace vc_internal {

namespace {

const DWORD kNoConsole = 0xFFFFFFFF;
// While a session attaches to the console or leaves it, the console has no session for a
// moment: asked again this often, this many times (a second in all).
const DWORD kConsolePauseMs = 50;
const int kConsoleTries = 20;

DWORD ConsoleSession(int tries) {
  DWORD session = systemCalls.activeConsoleSessionId();
  for (int tried = 1; session == kNoConsole && tried < tries; ++tried) {
    Sleep(kConsolePauseMs);
    session = systemCalls.activeConsoleSessionId();
  }
  return session;
}

// The active session to prompt in: the console's when it is active, else the first active one.
VcResult ActiveUserSession(DWORD* session, DWORD* lastError) {
  WTS_SESSION_INFOW* sessions = nullptr;
  DWORD count = 0;
  if (!systemCalls.enumerateSessions(WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count)) {
    *lastError = GetLastError();
    return VC_ERROR_SYSTEM;
  }
  const DWORD console = ConsoleSession(1);
  VcResult result = VC_ERROR_NO_USER;
  for (DWORD i = 0; i < count; ++i) {
    if (sessions[i].State != WTSActive) continue;
    if (result == VC_ERROR_NO_USER || sessions[i].SessionId == console) *session = sessions[i].SessionId;
    result = VC_OK;
    if (sessions[i].SessionId == console) break;
  }
  systemCalls.freeSessions(sessions);
  // Windows always lists session 0 at least; an empty list (Wine's) says nothing of who is
  // signed in, and the console's session is taken instead.
  if (count == 0) return ChooseSession(VC_SESSION_ACTIVE_CONSOLE, session, lastError);
  return result;
}

}  // namespace

VcResult ChooseSession(DWORD choice, DWORD* session, DWORD* lastError) {
  *lastError = 0;
  if (choice == VC_SESSION_ACTIVE_USER) return ActiveUserSession(session, lastError);
  *session = choice == VC_SESSION_ACTIVE_CONSOLE ? ConsoleSession(kConsoleTries) : choice;
  return *session == kNoConsole ? VC_ERROR_NO_USER : VC_OK;
}

}  // namespace vc_internal
