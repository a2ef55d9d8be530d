// The session launch through the system-call table, for what Wine cannot show: each session
// choice (the console's, asked again while it is between sessions; an active user's, the
// console preferred, Remote Desktop otherwise; an id of the caller's), no active session, a
// session that ends between the look-up and the launch, and a start that fails. What reaches
// the start is pinned (no command line, nothing inherited, the user's environment, the
// interactive desktop, the program's own folder); no path leaves a handle or an environment
// block behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/client_child.h"
#include "tool_handles.h"
#include "vc_test_seam.h"
#include "veskel_client_win32.h"

namespace {

using vc_internal::kSystemCalls;
using vc_internal::systemCalls;

const DWORD kNone = 0xFFFFFFFF;

// What the stand-ins answer, and what they saw.
struct World {
  std::vector<DWORD> console;             // the console's session, one per ask (the last repeats)
  std::vector<WTS_SESSION_INFOW> sessions;
  BOOL enumerationFails = FALSE;
  std::vector<DWORD> tokenErrors;         // the token query's error per call (0: a token), the last repeats
  BOOL startFails = FALSE;
  size_t consoleAsks = 0;
  std::vector<ULONG> tokenSessions;       // the session of every token query
  int blocks = 0;                         // environment blocks made and not destroyed
  int startsWithOtherArguments = 0;
};
World g_world;

template <typename T>
T Nth(const std::vector<T>& values, size_t at) {
  return values[at < values.size() ? at : values.size() - 1];
}

DWORD WINAPI Console() { return Nth(g_world.console, g_world.consoleAsks++); }

BOOL WINAPI Enumerate(HANDLE, DWORD, DWORD, PWTS_SESSION_INFOW* sessions, DWORD* count) {
  if (g_world.enumerationFails) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  *sessions = g_world.sessions.data();
  *count = static_cast<DWORD>(g_world.sessions.size());
  return TRUE;
}

void WINAPI FreeSessions(PVOID) {}

BOOL WINAPI QueryToken(ULONG session, PHANDLE token) {
  const DWORD error = Nth(g_world.tokenErrors, g_world.tokenSessions.size());
  g_world.tokenSessions.push_back(session);
  if (error != 0) {
    SetLastError(error);
    return FALSE;
  }
  // Wine hands out the caller's token for any session.
  return kSystemCalls.queryUserToken(session, token);
}

BOOL WINAPI MakeBlock(LPVOID* block, HANDLE token, BOOL inherit) {
  const BOOL made = kSystemCalls.createEnvironmentBlock(block, token, inherit);
  if (made) ++g_world.blocks;
  return made;
}

BOOL WINAPI DropBlock(LPVOID block) {
  --g_world.blocks;
  return kSystemCalls.destroyEnvironmentBlock(block);
}

BOOL WINAPI StartAsUser(HANDLE token, LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                        LPSECURITY_ATTRIBUTES threadAttributes, BOOL inherit, DWORD flags, LPVOID environment,
                        LPCWSTR directory, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION information) {
  const std::wstring path = ClientChildPath();
  const std::wstring folder = path.substr(0, path.rfind(L'\\'));
  if (commandLine != nullptr || inherit || (flags & CREATE_UNICODE_ENVIRONMENT) == 0 || environment == nullptr ||
      startup->lpDesktop == nullptr || lstrcmpW(startup->lpDesktop, L"winsta0\\default") != 0 ||
      directory == nullptr || folder != directory) {
    ++g_world.startsWithOtherArguments;
  }
  if (g_world.startFails) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return kSystemCalls.createProcessAsUser(token, application, commandLine, processAttributes, threadAttributes,
                                          inherit, flags, environment, directory, startup, information);
}

WTS_SESSION_INFOW Session(DWORD id, WTS_CONNECTSTATE_CLASS state) {
  WTS_SESSION_INFOW session = {};
  session.SessionId = id;
  session.State = state;
  return session;
}

TEST(ClientSession, EveryChoiceAndEveryWayWithoutAUser) {
  const std::wstring title = ClientChildTitle(L"exit", L"\\\\.\\pipe\\veskel-client-session-test");
  // The registry keys the environment block is read from stay open once read (the system's
  // cache of them), so one launch comes first.
  VcProcess process = {nullptr, 0};
  DWORD warmUp = 0;
  ASSERT_EQ(VcLaunchInSession(ClientChildPath().c_str(), title.c_str(), VC_SESSION_ACTIVE_CONSOLE, &process, &warmUp),
            VC_OK);
  VcProcessEnd(&process, 5000, &warmUp);
  systemCalls.activeConsoleSessionId = Console;
  systemCalls.enumerateSessions = Enumerate;
  systemCalls.freeSessions = FreeSessions;
  systemCalls.queryUserToken = QueryToken;
  systemCalls.createEnvironmentBlock = MakeBlock;
  systemCalls.destroyEnvironmentBlock = DropBlock;
  systemCalls.createProcessAsUser = StartAsUser;
  const std::vector<WTS_SESSION_INFOW> consoleAndRemote = {Session(0, WTSDisconnected), Session(3, WTSActive),
                                                           Session(1, WTSActive), Session(5, WTSActive)};
  const std::vector<WTS_SESSION_INFOW> remoteOnly = {Session(0, WTSDisconnected), Session(1, WTSConnected),
                                                     Session(4, WTSDisconnected), Session(3, WTSActive)};
  const std::vector<WTS_SESSION_INFOW> noneActive = {Session(0, WTSDisconnected), Session(1, WTSConnected)};
  struct Case {
    const char* what;
    DWORD choice;
    std::vector<DWORD> console;
    std::vector<WTS_SESSION_INFOW> sessions;
    BOOL enumerationFails;
    std::vector<DWORD> tokenErrors;
    BOOL startFails;
    VcResult expected;
    DWORD expectedError;
    std::vector<ULONG> tokenSessions;  // the sessions the token was asked for, in order
  };
  const Case cases[] = {
      {"console", VC_SESSION_ACTIVE_CONSOLE, {1}, {}, FALSE, {0}, FALSE, VC_OK, 0, {1}},
      {"console between sessions", VC_SESSION_ACTIVE_CONSOLE, {kNone, kNone, 2}, {}, FALSE, {0}, FALSE, VC_OK, 0, {2}},
      {"no console session", VC_SESSION_ACTIVE_CONSOLE, {kNone}, {}, FALSE, {0}, FALSE, VC_ERROR_NO_USER, 0, {}},
      {"nobody at the console", VC_SESSION_ACTIVE_CONSOLE, {1}, {}, FALSE, {ERROR_NO_TOKEN}, FALSE, VC_ERROR_NO_USER,
       ERROR_NO_TOKEN, {1}},
      {"active user at the console", VC_SESSION_ACTIVE_USER, {1}, consoleAndRemote, FALSE, {0}, FALSE, VC_OK, 0, {1}},
      {"active user over Remote Desktop", VC_SESSION_ACTIVE_USER, {1}, remoteOnly, FALSE, {0}, FALSE, VC_OK, 0, {3}},
      {"active user, console between sessions", VC_SESSION_ACTIVE_USER, {kNone}, consoleAndRemote, FALSE, {0}, FALSE,
       VC_OK, 0, {3}},
      {"an empty list, as Wine gives", VC_SESSION_ACTIVE_USER, {kNone, 2}, {}, FALSE, {0}, FALSE, VC_OK, 0, {2}},
      {"no active session", VC_SESSION_ACTIVE_USER, {1}, noneActive, FALSE, {0}, FALSE, VC_ERROR_NO_USER, 0, {}},
      {"sessions cannot be listed", VC_SESSION_ACTIVE_USER, {1}, {}, TRUE, {0}, FALSE, VC_ERROR_SYSTEM,
       ERROR_ACCESS_DENIED, {}},
      {"the caller's session", 7, {1}, {}, FALSE, {0}, FALSE, VC_OK, 0, {7}},
      {"the caller's session has nobody", 7, {1}, {}, FALSE, {ERROR_NO_TOKEN}, FALSE, VC_ERROR_NO_USER, ERROR_NO_TOKEN,
       {7}},
      {"the session ended after the look-up", VC_SESSION_ACTIVE_USER, {1}, remoteOnly, FALSE, {ERROR_FILE_NOT_FOUND},
       FALSE, VC_ERROR_NO_USER, ERROR_FILE_NOT_FOUND, {3}},
      {"the user left as it started", VC_SESSION_ACTIVE_USER, {1}, remoteOnly, FALSE, {0, ERROR_NO_TOKEN}, TRUE,
       VC_ERROR_NO_USER, ERROR_NO_TOKEN, {3, 3}},
      {"the start fails, the user is there", VC_SESSION_ACTIVE_CONSOLE, {1}, {}, FALSE, {0}, TRUE, VC_ERROR_SYSTEM,
       ERROR_ACCESS_DENIED, {1, 1}},
      {"no privilege for the token", VC_SESSION_ACTIVE_CONSOLE, {1}, {}, FALSE, {ERROR_PRIVILEGE_NOT_HELD}, FALSE,
       VC_ERROR_SYSTEM, ERROR_PRIVILEGE_NOT_HELD, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_world = World();
    g_world.console = c.console;
    g_world.sessions = c.sessions;
    g_world.enumerationFails = c.enumerationFails;
    g_world.tokenErrors = c.tokenErrors;
    g_world.startFails = c.startFails;
    DWORD error = 0;
    // Wine's GetProcessHandleCount does not follow the handles; the system's table does.
    const long before = ToolProcessHandleCount(GetCurrentProcessId());
    ASSERT_GT(before, 0);
    EXPECT_EQ(VcLaunchInSession(ClientChildPath().c_str(), title.c_str(), c.choice, &process, &error), c.expected);
    EXPECT_EQ(error, c.expectedError);
    EXPECT_EQ(g_world.tokenSessions, c.tokenSessions);
    EXPECT_EQ(g_world.blocks, 0);
    EXPECT_EQ(g_world.startsWithOtherArguments, 0);
    EXPECT_EQ(process.handle != nullptr, c.expected == VC_OK);
    VcProcessEnd(&process, 5000, &error);
    EXPECT_EQ(ToolProcessHandleCount(GetCurrentProcessId()), before);
  }
  systemCalls = kSystemCalls;
}

}  // namespace
