// The client library's launch and one-call round trip against a stand-in program of the
// test's own (client-test-server.exe, its mode in its start-up title, a private pipe name):
// every way the wait ends, a stop before the call, access denied, the open's flags, a failed wait,
// the session launch for real (Wine lets a plain process take the session's token); the
// session choices are client_session_test.cpp's.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "support/client_child.h"
#include "tool_handles.h"
#include "vc_test_seam.h"
#include "veskel_client.h"
#include "veskel_client_win32.h"

namespace {

using vc_internal::systemCalls;

const wchar_t kName[] = L"\\\\.\\pipe\\veskel-client-round-trip-test";

// An identity request with a tag of its own in both opaque values.
struct Request {
  uint8_t bytes[VC_MESSAGE_MAX];
  uint32_t size = 0;
};

Request IdentityRequest(uint32_t tag) {
  static const uint8_t data[] = {1, 2, 3};
  VcRequestFields fields = VcRequestFields();
  fields.opaqueA = tag;
  fields.opaqueB = ~tag;
  fields.eapType = VC_EAP_TYPE_PEAP;
  fields.connectionName = "Office";
  fields.data = data;
  fields.dataSize = sizeof data;
  Request request;
  EXPECT_EQ(VcBuildIdentityRequest(&fields, request.bytes, sizeof request.bytes, &request.size), VC_OK);
  return request;
}

std::wstring IdentityText(const VcReply& reply) {
  wchar_t text[VC_MESSAGE_MAX];
  if (VcCopyIdentity(&reply, text, VC_MESSAGE_MAX) != VC_OK) return L"(no identity)";
  return text;
}

class RoundTrip : public testing::Test {
 protected:
  void SetUp() override {
    cancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(cancel, nullptr);
    systemCalls = vc_internal::kSystemCalls;
  }
  void TearDown() override {
    systemCalls = vc_internal::kSystemCalls;
    DWORD ignored = 0;
    VcProcessEnd(&process, 5000, &ignored);
    VcProcessEnd(&squatter, 5000, &ignored);
    if (squatting != nullptr) CloseHandle(squatting);
    CloseHandle(cancel);
  }
  // cancelLater: 0 no cancel, 1 the cancel event set 300 ms into the call, 2 set before it.
  VcResult Run(DWORD deadlineMs, int cancelLater) {
    VcRoundTripOptions options = VcRoundTripOptions();
    options.pipeName = pipeName;
    options.process = process.handle;
    options.processId = process.id;
    options.cancelEvent = cancel;
    options.deadlineMs = deadlineMs;
    if (cancelLater == 2) SetEvent(cancel);
    HANDLE setter = cancelLater == 1 ? SetEventLater(cancel, 300) : nullptr;
    const Request request = IdentityRequest(0x5EED0001);
    const VcResult result =
        VcRoundTrip(&options, request.bytes, request.size, buffer, sizeof buffer, &received, &reply, &lastError);
    if (setter != nullptr) {
      WaitForSingleObject(setter, INFINITE);
      CloseHandle(setter);
    }
    return result;
  }

  const wchar_t* pipeName = kName;
  VcProcess process = {nullptr, 0};
  VcProcess squatter = {nullptr, 0};
  HANDLE squatting = nullptr;
  HANDLE cancel = nullptr;
  uint8_t buffer[VC_MESSAGE_MAX];
  uint32_t received = 0;
  VcReply reply;
  DWORD lastError = 0;
};

TEST_F(RoundTrip, EveryWayTheWaitEnds) {
  struct Case {
    const wchar_t* mode;
    DWORD deadlineMs;
    int cancelLater;
    VcResult expected;
    int programLivesOn;  // the round trip leaves it to the caller (-1: it ends of itself)
  };
  const Case cases[] = {
      {L"serve", 0, 0, VC_OK, -1},                  // no deadline needed for a reply that comes
      {L"exit", 0, 0, VC_ERROR_ENDED_AT_START, 0},  // ended before its pipe appeared
      {L"die", 0, 0, VC_ERROR_PROGRAM_ENDED, 0},    // ended while we waited for the reply
      {L"close", 0, 0, VC_ERROR_CLOSED, 1},         // closed the pipe and lives on
      {L"hold", 0, 1, VC_ERROR_CANCELLED, 1},       // cancelled while the reply is awaited
      {L"idle", 0, 1, VC_ERROR_CANCELLED, 1},       // cancelled while the pipe is awaited
      {L"hold", 500, 0, VC_ERROR_TIMEOUT, 1},       // the caller's own deadline, at the reply
      {L"idle", 500, 0, VC_ERROR_TIMEOUT, 1},       // and at the open
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case #" << (&c - cases));
    ResetEvent(cancel);
    ASSERT_EQ(LaunchClientChild(c.mode, kName, &process), VC_OK);
    const DWORD start = GetTickCount();
    const VcResult result = Run(c.deadlineMs, c.cancelLater);
    EXPECT_EQ(result, c.expected) << VcResultText(result) << ", error " << lastError;
    EXPECT_LT(GetTickCount() - start, 30000u);
    if (c.programLivesOn >= 0) {
      EXPECT_EQ(ExitCodeWithin(process.handle, 0) == STILL_ACTIVE, c.programLivesOn != 0);
    }
    if (c.expected == VC_OK) {
      EXPECT_EQ(reply.kind, VC_REPLY_IDENTITY);
      EXPECT_EQ(reply.header.opaqueA, 0x5EED0001u);
      EXPECT_EQ(IdentityText(reply).substr(0, 26), std::wstring(L"veskel-client-test:serve:\\"));
    }
    DWORD error = 0;
    EXPECT_EQ(VcProcessEnd(&process, 5000, &error), VC_OK) << error;
    EXPECT_EQ(process.handle, nullptr);
  }
}

// The program ends while another process of its own still holds its end of the pipe: the
// wait ends with the program (a second later), not with the pipe.
TEST_F(RoundTrip, TheProgramsEndEndsTheWaitThoughItsPipeLivesOn) {
  pipeName = L"\\\\.\\pipe\\veskel-client-round-trip-heir";
  ASSERT_EQ(LaunchClientChild(L"handon", pipeName, &process), VC_OK);
  const DWORD start = GetTickCount();
  EXPECT_EQ(Run(0, 0), VC_ERROR_PROGRAM_ENDED) << lastError;
  EXPECT_LT(GetTickCount() - start, 30000u);  // the heir keeps the pipe for 60 s
  const DWORD heir = ExitCodeWithin(process.handle, 10000);
  ASSERT_NE(heir, static_cast<DWORD>(STILL_ACTIVE));
  ASSERT_LT(heir, 100u * 1000u * 1000u);
  VcProcess started = {OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, heir), heir};
  ASSERT_NE(started.handle, nullptr);
  DWORD error = 0;
  EXPECT_EQ(VcProcessEnd(&started, 5000, &error), VC_OK);
}

// A service that is stopping already sends nothing: the program (one that counts what reaches
// its pipe) never sees a client.
TEST_F(RoundTrip, AStopBeforeTheCallSendsNothing) {
  squatting = CreateEventW(nullptr, TRUE, FALSE, L"veskel-client-test-squatting");
  ASSERT_NE(squatting, nullptr);
  ASSERT_EQ(LaunchClientChild(L"squat", kName, &process), VC_OK);
  ASSERT_EQ(WaitForSingleObject(squatting, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(Run(0, 2), VC_ERROR_CANCELLED);
  // It ends only once a client has come and gone, which takes it a moment.
  EXPECT_EQ(ExitCodeWithin(process.handle, 2000), static_cast<DWORD>(STILL_ACTIVE));
}

// Stand-ins for the system calls, and what they saw.
int opens;
DWORD wantedOpenFlags;
int opensWithOtherFlags;

HANDLE WINAPI OpenDenied(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
  ++opens;
  SetLastError(ERROR_ACCESS_DENIED);
  return INVALID_HANDLE_VALUE;
}

HANDLE WINAPI OpenRecorded(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                           DWORD flagsAndAttributes, HANDLE pattern) {
  if (flagsAndAttributes != wantedOpenFlags) ++opensWithOtherFlags;
  ++opens;
  return CreateFileW(name, access, share, security, disposition, flagsAndAttributes, pattern);
}

TEST_F(RoundTrip, AccessDeniedEndsTheOpenAtOnce) {
  opens = 0;
  systemCalls.createFile = OpenDenied;
  ASSERT_EQ(LaunchClientChild(L"idle", kName, &process), VC_OK);
  EXPECT_EQ(Run(0, 0), VC_ERROR_SYSTEM);
  EXPECT_EQ(lastError, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(opens, 1);
  VcPipe pipe;
  VcPipeInit(&pipe);
  EXPECT_EQ(VcPipeOpenNamed(&pipe, kName, 10000, 20, &lastError), VC_ERROR_SYSTEM);
  EXPECT_EQ(lastError, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(opens, 2);
  VcPipeClose(&pipe);
}

// The flags that reach the open, on both roads to it, every try (a slow child makes the round
// trip try again): Wine ignores them, so they are pinned here.
TEST_F(RoundTrip, TheServerMayIdentifyButNotImpersonateUs) {
  opens = 0;
  opensWithOtherFlags = 0;
  wantedOpenFlags = FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;
  systemCalls.createFile = OpenRecorded;
  ASSERT_EQ(LaunchClientChild(L"serve", kName, &process), VC_OK);
  ASSERT_EQ(Run(0, 0), VC_OK) << lastError;
  const int roundTripOpens = opens;
  EXPECT_GE(roundTripOpens, 1);
  VcPipe pipe;
  VcPipeInit(&pipe);
  VcPipeOpenNamed(&pipe, L"\\\\.\\pipe\\veskel-client-no-such-pipe", 0, 20, &lastError);
  VcPipeClose(&pipe);
  EXPECT_GT(opens, roundTripOpens);  // VcPipeOpenNamed's own
  EXPECT_EQ(opensWithOtherFlags, 0);
}

TEST_F(RoundTrip, AFailedWaitIsASystemError) {
  systemCalls.waitForMultipleObjects = WaitFails;
  ASSERT_EQ(LaunchClientChild(L"idle", kName, &process), VC_OK);
  EXPECT_EQ(Run(0, 0), VC_ERROR_SYSTEM);
  EXPECT_EQ(lastError, static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(RoundTrip, ArgumentsItCannotWorkWith) {
  const Request request = IdentityRequest(1);
  VcRoundTripOptions options = VcRoundTripOptions();
  options.process = GetCurrentProcess();
  EXPECT_EQ(VcRoundTrip(&options, request.bytes, request.size, buffer, sizeof buffer, &received, &reply, &lastError),
            VC_ERROR_ARGUMENT);  // no process id
  options.processId = GetCurrentProcessId();
  EXPECT_EQ(VcRoundTrip(&options, request.bytes, 213, buffer, sizeof buffer, &received, &reply, &lastError),
            VC_ERROR_ARGUMENT);
  EXPECT_EQ(VcRoundTrip(&options, request.bytes, request.size, buffer, VC_MESSAGE_MAX - 1, &received, &reply,
                        &lastError),
            VC_ERROR_ARGUMENT);
  EXPECT_EQ(VcRoundTrip(nullptr, request.bytes, request.size, buffer, sizeof buffer, &received, &reply, &lastError),
            VC_ERROR_ARGUMENT);
}

// The title the documents promise, as the format writes it (a build with its own display name
// gives its own, and is no release of ours).
TEST(ClientTitle, TheHeaderCarriesTheBuildsTitle) { EXPECT_STREQ(VC_PROGRAM_TITLE, L"Veskel Credential Helper"); }

// Under Wine a plain process may take the console session's token, so the launch runs for
// real: the program gets the title and the interactive desktop, and the user's environment
// rather than ours (the mark we set is not in it); the plain launch passes ours on. Both start
// it in its own folder, not ours.
TEST_F(RoundTrip, LaunchIntoTheSessionForReal) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"VESKEL_CLIENT_TEST_MARK", L"ours"));
  wchar_t before[MAX_PATH];
  wchar_t ours[MAX_PATH];
  ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, before), 0u);
  ASSERT_NE(GetTempPathW(MAX_PATH, ours), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(ours));
  const std::wstring path = ClientChildPath();
  const std::wstring folder = path.substr(0, path.rfind(L'\\'));
  ASSERT_NE(std::wstring(ours), folder + L"\\");
  const std::wstring title = ClientChildTitle(L"serve", kName);
  struct Case {
    int inSession;
    std::wstring identity;
  };
  const Case cases[] = {
      {1, title + L"|winsta0\\default|-|" + folder},
      {0, title + L"|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case #" << (&c - cases));
    DWORD error = 0;
    const VcResult launched =
        c.inSession ? VcLaunchInSession(ClientChildPath().c_str(), title.c_str(), VC_SESSION_ACTIVE_CONSOLE, &process,
                                        &error)
                    : VcLaunch(ClientChildPath().c_str(), title.c_str(), &process, &error);
    ASSERT_EQ(launched, VC_OK) << error;
    ASSERT_NE(process.handle, nullptr);
    ASSERT_EQ(Run(0, 0), VC_OK) << lastError;
    const std::wstring identity = IdentityText(reply);
    if (c.inSession) {
      EXPECT_EQ(identity, c.identity);
    } else {
      EXPECT_EQ(identity.substr(0, c.identity.size()), c.identity);
      EXPECT_EQ(identity.substr(identity.size() - 6 - folder.size()), L"|ours|" + folder);
    }
    EXPECT_EQ(VcProcessEnd(&process, 5000, &error), VC_OK);
  }
  SetEnvironmentVariableW(L"VESKEL_CLIENT_TEST_MARK", nullptr);
  SetCurrentDirectoryW(before);
}

TEST(ClientProcess, EndingWhatIsGoneOrNothing) {
  VcProcess process = {nullptr, 0};
  DWORD error = 0;
  EXPECT_EQ(VcProcessEnd(&process, 0, &error), VC_OK);  // an empty record
  ASSERT_EQ(LaunchClientChild(L"exit", kName, &process), VC_OK);
  ASSERT_EQ(ExitCodeWithin(process.handle, 10000), 0u);
  EXPECT_EQ(VcProcessEnd(&process, 5000, &error), VC_OK) << error;  // already ended
  EXPECT_EQ(process.handle, nullptr);
  EXPECT_EQ(VcProcessEnd(nullptr, 0, &error), VC_ERROR_ARGUMENT);
  VcProcessClose(nullptr);
}

}  // namespace
