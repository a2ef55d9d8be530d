// The client library's Win32 part against a pipe server of the test's own (a private pipe
// name): open with retries until the pipe appears, a request written whole, one reply read
// whole from pieces without touching the next message, a time-out that cancels the read and
// closes our end (the server sees the pipe broken), a pipe closed inside a reply, and the
// STARTUPINFOW for the program's start. Then the faults of the single steps: a wait resumed
// where it stopped, a stale error or count, an over-long reply against a buffer of exactly one
// message, a server of empty messages, a second open, null records, a failed wait, a pipe that
// breaks as a time-out cancels the read, and the calls made from code whose default calling
// convention is __stdcall.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "support/client_child.h"
#include "vc_test_seam.h"
#include "veskel_client.h"
#include "veskel_client_win32.h"

extern "C" int __cdecl ClientCallsFromStdcallCode(void);

namespace {

const wchar_t kName[] = L"\\\\.\\pipe\\veskel-client-pipe-test";

struct Server {
  DWORD createAfterMs;                       // the pipe appears this late
  int readRequest;                           // read one request first
  std::vector<std::vector<uint8_t>> writes;  // then write these, one WriteFile each
  HANDLE gate;                               // if set, waited for before the second write
  int hangUp;                                // then flush and disconnect; else read until the client goes
  int messageMode;                           // a message-type pipe
  DWORD emptyForMs;                          // then write empty messages, this long or until the client goes
  std::vector<uint8_t> request;              // what the server read
  DWORD endError;                            // the error of its last read (hold mode)
  HANDLE thread;
};

DWORD WINAPI ServerThread(void* parameter) {
  Server* server = static_cast<Server*>(parameter);
  Sleep(server->createAfterMs);
  HANDLE pipe = CreateNamedPipeW(kName, PIPE_ACCESS_DUPLEX, server->messageMode ? PIPE_TYPE_MESSAGE : 0, 1,
                                 VC_MESSAGE_MAX, VC_MESSAGE_MAX, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return 1;
  uint8_t buffer[VC_MESSAGE_MAX];
  DWORD count = 0;
  if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return 1;
  if (server->readRequest && ReadFile(pipe, buffer, sizeof buffer, &count, nullptr)) {
    server->request.assign(buffer, buffer + count);
  }
  for (size_t i = 0; i < server->writes.size(); ++i) {
    if (i == 1 && server->gate != nullptr) WaitForSingleObject(server->gate, 10000);
    WriteFile(pipe, server->writes[i].data(), static_cast<DWORD>(server->writes[i].size()), &count, nullptr);
  }
  for (const DWORD start = GetTickCount(); GetTickCount() - start < server->emptyForMs;) {
    if (!WriteFile(pipe, buffer, 0, &count, nullptr)) break;
  }
  if (server->hangUp) {
    FlushFileBuffers(pipe);
  } else {
    while (ReadFile(pipe, buffer, sizeof buffer, &count, nullptr)) {
    }
    server->endError = GetLastError();
  }
  DisconnectNamedPipe(pipe);
  CloseHandle(pipe);
  return 0;
}

void StartServer(Server* server) {
  server->thread = CreateThread(nullptr, 0, ServerThread, server, 0, nullptr);
  ASSERT_NE(server->thread, nullptr);
}

int ServerEnded(Server* server) {
  const int ended = WaitForSingleObject(server->thread, 10000) == WAIT_OBJECT_0;
  CloseHandle(server->thread);
  return ended;
}

std::vector<uint8_t> Message(uint8_t msgType, uint32_t totalLength, uint8_t fill) {
  std::vector<uint8_t> bytes(totalLength, fill);
  bytes[0] = msgType;
  for (int i = 0; i < 4; ++i) bytes[1 + i] = static_cast<uint8_t>(totalLength >> (8 * i));
  return bytes;
}

// A client end with its buffer; the server is started by each test.
class ClientPipe : public testing::Test {
 protected:
  void SetUp() override { VcPipeInit(&pipe); }
  void TearDown() override { VcPipeClose(&pipe); }
  VcResult Open() { return VcPipeOpenNamed(&pipe, kName, 10000, 20 /* pauseMs */, &lastError); }

  VcPipe pipe;
  DWORD lastError = 0;
  uint8_t buffer[VC_MESSAGE_MAX];
  uint32_t received = 0;
};

TEST_F(ClientPipe, OpenRetriesWriteWholeAndReadOneReplyFromPieces) {
  // An interactive-UI reply of 240 bytes (uiDataSize 26 at offset 0), in three pieces that
  // split the header, followed at once by a next message that must stay unread.
  std::vector<uint8_t> reply = Message(2, 240, 0);
  for (size_t at = 5; at < 214; ++at) reply[at] = 0;
  reply[206] = 26;
  for (size_t at = 214; at < 240; ++at) reply[at] = static_cast<uint8_t>(at);
  const std::vector<uint8_t> next = Message(0, 214, 0);
  Server server = Server();
  server.createAfterMs = 300;
  server.readRequest = 1;
  server.writes = {std::vector<uint8_t>(reply.begin(), reply.begin() + 3),
                   std::vector<uint8_t>(reply.begin() + 3, reply.begin() + 100),
                   std::vector<uint8_t>(reply.begin() + 100, reply.end()), next};
  StartServer(&server);

  lastError = 1234;
  ASSERT_EQ(Open(), VC_OK) << lastError;
  EXPECT_EQ(lastError, 0u);  // not the error of the tries before the pipe appeared
  const std::vector<uint8_t> request = Message(2, 264, 0x5A);
  ASSERT_EQ(VcPipeWrite(&pipe, request.data(), static_cast<uint32_t>(request.size()), 5000, &lastError), VC_OK);
  ASSERT_EQ(VcPipeReadReply(&pipe, buffer, sizeof buffer, &received, 5000, &lastError), VC_OK) << lastError;
  ASSERT_EQ(received, 240u);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + received), reply);
  VcReply parsed;
  EXPECT_EQ(VcParseReply(buffer, received, &parsed), VC_OK) << VcMalformedText(parsed.malformed);
  EXPECT_EQ(parsed.uiDataSize, 26u);
  // The next message is still there, whole.
  ASSERT_EQ(VcPipeReadReply(&pipe, buffer, sizeof buffer, &received, 5000, &lastError), VC_OK);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + received), next);
  VcPipeClose(&pipe);
  EXPECT_EQ(pipe.handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(pipe.event, nullptr);
  ASSERT_TRUE(ServerEnded(&server));
  EXPECT_EQ(server.request, request);
}

TEST_F(ClientPipe, OpenGivesUpAtItsDeadline) {
  EXPECT_EQ(VcPipeOpenNamed(&pipe, L"\\\\.\\pipe\\veskel-client-no-such-pipe", 200, 20, &lastError),
            VC_ERROR_TIMEOUT);
  EXPECT_EQ(lastError, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(pipe.handle, INVALID_HANDLE_VALUE);
}

TEST_F(ClientPipe, TimeOutCancelsTheReadAndClosesOurEnd) {
  Server server = Server();
  server.writes = {std::vector<uint8_t>(10, 0x01)};
  StartServer(&server);
  ASSERT_EQ(Open(), VC_OK) << lastError;
  // The waiting form keeps the pipe; the bytes that came are counted.
  ASSERT_EQ(VcPipeReceiveReply(&pipe, buffer, sizeof buffer, &received, 300, &lastError), VC_ERROR_TIMEOUT);
  EXPECT_EQ(received, 10u);
  EXPECT_EQ(lastError, static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_NE(pipe.handle, INVALID_HANDLE_VALUE);
  // The service's form gives up: the read is cancelled and our end closed, which the server sees.
  EXPECT_EQ(VcPipeReadReply(&pipe, buffer, sizeof buffer, &received, 300, &lastError), VC_ERROR_TIMEOUT);
  EXPECT_EQ(received, 10u);  // it went on from the bytes of the last call
  EXPECT_EQ(pipe.handle, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(ServerEnded(&server));
  EXPECT_EQ(server.endError, static_cast<DWORD>(ERROR_BROKEN_PIPE));
}

TEST_F(ClientPipe, PipeClosedInsideAReply) {
  Server server = Server();
  server.writes = {Message(1, 300, 0x02)};
  server.writes[0].resize(100);
  server.hangUp = 1;
  StartServer(&server);
  ASSERT_EQ(Open(), VC_OK) << lastError;
  EXPECT_EQ(VcPipeReadReply(&pipe, buffer, sizeof buffer, &received, 5000, &lastError), VC_ERROR_CLOSED);
  EXPECT_EQ(received, 100u);
  EXPECT_EQ(VcPipeWrite(&pipe, buffer, 214, 1000, &lastError), VC_ERROR_CLOSED);
  // What came before the close belongs to no later reply.
  EXPECT_EQ(VcPipeReceiveReply(&pipe, buffer, sizeof buffer, &received, 1000, &lastError), VC_ERROR_CLOSED);
  EXPECT_EQ(received, 0u);
  VcPipeClose(&pipe);
  ASSERT_TRUE(ServerEnded(&server));
  // Arguments the read cannot work with: no record, a buffer short of a whole reply.
  EXPECT_EQ(VcPipeReadReply(nullptr, buffer, sizeof buffer, &received, 0, &lastError), VC_ERROR_ARGUMENT);
  EXPECT_EQ(VcPipeReadReply(&pipe, buffer, VC_MESSAGE_MAX - 1, &received, 0, &lastError), VC_ERROR_ARGUMENT);
}

TEST_F(ClientPipe, WaitingAgainGoesOnWhereTheLastWaitStopped) {
  // A reply of 240 bytes whose first 100 come before the first wait ends, the rest after it.
  std::vector<uint8_t> reply = Message(2, 240, 0);
  reply[206] = 26;
  for (size_t at = 214; at < 240; ++at) reply[at] = static_cast<uint8_t>(at);
  Server server = Server();
  server.gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  server.writes = {std::vector<uint8_t>(reply.begin(), reply.begin() + 100),
                   std::vector<uint8_t>(reply.begin() + 100, reply.end())};
  StartServer(&server);
  ASSERT_EQ(Open(), VC_OK) << lastError;
  ASSERT_EQ(VcPipeReceiveReply(&pipe, buffer, sizeof buffer, &received, 300, &lastError), VC_ERROR_TIMEOUT);
  EXPECT_EQ(received, 100u);
  SetEvent(server.gate);
  ASSERT_EQ(VcPipeReceiveReply(&pipe, buffer, sizeof buffer, &received, 5000, &lastError), VC_OK) << lastError;
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + received), reply);
  VcPipeClose(&pipe);
  ASSERT_TRUE(ServerEnded(&server));
  CloseHandle(server.gate);
}

// A reply that claims more than a message may hold is read to the message's end and no
// further: the caller's buffer need only be that large, and the guard behind it stays whole.
TEST_F(ClientPipe, AnOverlongReplyStopsAtTheBuffersEnd) {
  Server server = Server();
  server.writes = {Message(1, 5000, 0x03)};
  server.writes[0].resize(VC_MESSAGE_MAX + 104);
  StartServer(&server);
  ASSERT_EQ(Open(), VC_OK) << lastError;
  std::vector<uint8_t> area(VC_MESSAGE_MAX + 16, 0xEE);
  EXPECT_EQ(VcPipeReceiveReply(&pipe, area.data(), VC_MESSAGE_MAX, &received, 5000, &lastError), VC_OK);
  EXPECT_EQ(received, static_cast<uint32_t>(VC_MESSAGE_MAX));
  EXPECT_EQ(std::vector<uint8_t>(area.begin() + VC_MESSAGE_MAX, area.end()), std::vector<uint8_t>(16, 0xEE));
  VcPipeClose(&pipe);
  ASSERT_TRUE(ServerEnded(&server));
}

// A server that answers with empty messages, at once and without end (for 15 s here), gives
// no reply: each call returns by its deadline or the cancel, not when the server stops. The
// bound is the deadline's or the cancel's own time plus slack for a loaded machine; a loop
// that keeps reading runs until the server stops, far past it.
TEST_F(ClientPipe, EmptyMessagesEndTheWaitForAReply) {
  enum Call { RECEIVE, READ_REPLY, ROUND_TRIP };
  struct Case {
    Call call;
    DWORD deadlineMs;  // 0: none
    int cancelAt1500;
    DWORD boundMs;
  };
  const Case cases[] = {
      {RECEIVE, 500, 0, 500},
      {READ_REPLY, 500, 0, 500},
      {ROUND_TRIP, 2000, 0, 2000},
      {ROUND_TRIP, 0, 1, 1500},
  };
  const DWORD kSlackMs = 1500;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case #" << (&c - cases));
    Server server = Server();
    server.readRequest = c.call == ROUND_TRIP;
    server.messageMode = 1;
    server.emptyForMs = 15000;
    StartServer(&server);
    const std::vector<uint8_t> request = Message(0, 214, 0);
    HANDLE cancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(cancel, nullptr);
    HANDLE setter = c.cancelAt1500 ? SetEventLater(cancel, 1500) : nullptr;
    const DWORD start = GetTickCount();
    VcResult result = VC_OK;
    if (c.call == ROUND_TRIP) {
      VcRoundTripOptions options = VcRoundTripOptions();
      options.pipeName = kName;
      options.process = GetCurrentProcess();
      options.processId = GetCurrentProcessId();
      options.cancelEvent = cancel;
      options.deadlineMs = c.deadlineMs;
      VcReply reply;
      result = VcRoundTrip(&options, request.data(), static_cast<uint32_t>(request.size()), buffer, sizeof buffer,
                           &received, &reply, &lastError);
    } else {
      ASSERT_EQ(Open(), VC_OK) << lastError;
      result = c.call == RECEIVE
                   ? VcPipeReceiveReply(&pipe, buffer, sizeof buffer, &received, c.deadlineMs, &lastError)
                   : VcPipeReadReply(&pipe, buffer, sizeof buffer, &received, c.deadlineMs, &lastError);
      VcPipeClose(&pipe);
    }
    const DWORD took = GetTickCount() - start;
    EXPECT_NE(result, VC_OK);
    EXPECT_EQ(received, 0u);
    EXPECT_LE(took, c.boundMs + kSlackMs) << "result " << result;
    ASSERT_TRUE(ServerEnded(&server));
    if (setter != nullptr) {
      WaitForSingleObject(setter, 10000);
      CloseHandle(setter);
    }
    CloseHandle(cancel);
  }
}

TEST_F(ClientPipe, ASecondOpenClosesTheFirst) {
  HANDLE instances[2];
  for (HANDLE& instance : instances) {
    instance = CreateNamedPipeW(kName, PIPE_ACCESS_DUPLEX, 0, 2, VC_MESSAGE_MAX, VC_MESSAGE_MAX, 0, nullptr);
    ASSERT_NE(instance, INVALID_HANDLE_VALUE);
  }
  ASSERT_EQ(Open(), VC_OK) << lastError;
  ASSERT_EQ(Open(), VC_OK) << lastError;
  // One instance lost its client, the other has ours.
  int broken = 0, connected = 0;
  for (HANDLE instance : instances) {
    DWORD available = 0;
    if (PeekNamedPipe(instance, nullptr, 0, nullptr, &available, nullptr)) {
      ++connected;
    } else if (GetLastError() == ERROR_BROKEN_PIPE) {
      ++broken;
    }
    CloseHandle(instance);
  }
  EXPECT_EQ(broken, 1);
  EXPECT_EQ(connected, 1);
}

TEST(ClientPipeRecord, NullRecordsAreIgnored) {
  VcPipeInit(nullptr);
  VcPipeClose(nullptr);
  VcPipe pipe;
  VcPipeInit(&pipe);
  VcPipeClose(&pipe);
  VcPipeClose(&pipe);
  EXPECT_EQ(pipe.handle, INVALID_HANDLE_VALUE);
}

// A wait that fails is a system error; a pipe that broke by the time a time-out cancels the
// read is closed, not timed out. The wait is replaced to fail (the server stays, so that the
// read is still under way when it is waited for), or to time out only once the server has hung
// up.
HANDLE serverThread;

DWORD WINAPI TimeOutAfterTheHangUp(DWORD, const HANDLE*, BOOL, DWORD) {
  WaitForSingleObject(serverThread, 10000);
  return WAIT_TIMEOUT;
}

TEST_F(ClientPipe, FailedWaitAndBrokenAtTheCancelAreToldApart) {
  struct Case {
    DWORD(WINAPI* wait)(DWORD, const HANDLE*, BOOL, DWORD);
    int hangUp;
    VcResult expected;
    DWORD expectedError;
  };
  const Case cases[] = {
      {WaitFails, 0, VC_ERROR_SYSTEM, ERROR_INVALID_HANDLE},
      {TimeOutAfterTheHangUp, 1, VC_ERROR_CLOSED, ERROR_PIPE_NOT_CONNECTED},  // the server disconnected
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case #" << (&c - cases));
    Server server = Server();
    server.hangUp = c.hangUp;
    StartServer(&server);
    serverThread = server.thread;
    ASSERT_EQ(Open(), VC_OK) << lastError;
    vc_internal::systemCalls.waitForMultipleObjects = c.wait;
    uint32_t got = 0;
    EXPECT_EQ(VcPipeRead(&pipe, buffer, sizeof buffer, 5000, &got, &lastError), c.expected);
    EXPECT_EQ(lastError, c.expectedError);
    vc_internal::systemCalls = vc_internal::kSystemCalls;
    VcPipeClose(&pipe);
    ASSERT_TRUE(ServerEnded(&server));
  }
}

TEST(ClientCallingConvention, CallsFromStdcallCode) { EXPECT_EQ(ClientCallsFromStdcallCode(), 1); }

TEST(ClientStartup, TitleAndInteractiveDesktop) {
  const wchar_t title[] = L"Veskel Credential Helper";
  STARTUPINFOW info;
  memset(&info, 0xCC, sizeof info);
  ASSERT_EQ(VcFillStartupInfo(&info, title), VC_OK);
  EXPECT_EQ(info.cb, sizeof info);
  EXPECT_EQ(info.lpTitle, title);
  EXPECT_STREQ(info.lpDesktop, L"winsta0\\default");
  EXPECT_EQ(info.dwFlags, 0u);
  EXPECT_EQ(info.hStdInput, nullptr);
  EXPECT_EQ(VcFillStartupInfo(&info, nullptr), VC_ERROR_ARGUMENT);
  EXPECT_EQ(VcFillStartupInfo(nullptr, title), VC_ERROR_ARGUMENT);
}

}  // namespace
