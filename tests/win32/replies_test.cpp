// The three replies as a real client receives them, byte for byte, at their size limits, and
// dropped while no client counts as connected.
#include <gtest/gtest.h>
#include <windows.h>

#include <string.h>

#include <string>
#include <vector>

#include "channel/pipe_endpoint.h"
#include "channel/replies.h"
#include "support/diag_capture.h"
#include "support/endpoint_harness.h"
#include "support/pipe_client.h"

namespace {

const DWORD kWaitMs = 5000;
const wchar_t kSendLine[] = L"<Tray> About to send data back to miru";

enum ReplyKind { FAILURE, IDENTITY, INTERACTIVE_UI };

class Replies : public ::testing::Test {
 protected:
  void SetUp() override {
    DiagCaptureStart();
    ASSERT_EQ(HarnessStart(&harness), 1);
    runtime = harness.runtime;
    ASSERT_EQ(OpenPipeEndpoint(runtime), 1);
    client = ConnectPipeClient(kWaitMs);
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(HarnessAcceptClient(&harness, kWaitMs), 1);  // a read is now outstanding
    StartPipeReader(&reader, client);
    memset(&request, 0, sizeof request);
  }
  void TearDown() override {
    HarnessStop(&harness);  // cuts the pipe, which ends the reader
    FinishPipeReader(&reader, kWaitMs);
    if (client != nullptr) CloseHandle(client);
    client = nullptr;
    DiagCaptureStop();
  }
  // A fresh endpoint and client, for the next case of a table.
  void Reconnect() {
    TearDown();
    SetUp();
  }

  void UseHeader(const std::vector<uint8_t>& bytes) { memcpy(&request.header, bytes.data(), 214); }

  // Everything the client received, once the endpoint has flushed and cut the pipe.
  std::vector<uint8_t> ReceivedAfterClose() {
    ClosePipeEndpoint(runtime);
    EXPECT_EQ(FinishPipeReader(&reader, kWaitMs), 1) << "the client was not cut off";
    return reader.received;
  }

  int Send(ReplyKind kind) {
    switch (kind) {
      case FAILURE: return SendFailureReply(&request, runtime);
      case IDENTITY: return SendIdentityReply(&request, runtime);
      case INTERACTIVE_UI: return SendInteractiveUiReply(&request, runtime);
    }
    return -1;
  }

  EndpointHarness harness = {};
  TrayRuntime* runtime = nullptr;
  HANDLE client = nullptr;
  PipeReader reader = {};
  PendingRequest request;
};

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

TEST_F(Replies, FailureReplyIsTheHeaderWithTypeZeroAndLength214) {
  std::vector<uint8_t> header = SampleRequest(2, 264, 0);
  PutWireU32(header.data(), 206, 50);  // uiDataSize stays 50 although no data follows
  UseHeader(header);
  EXPECT_EQ(SendFailureReply(&request, runtime), 1);

  std::vector<uint8_t> expected(header.begin(), header.begin() + 214);
  expected[0] = 0;
  PutWireU32(expected.data(), 1, 214);
  EXPECT_EQ(ReceivedAfterClose(), expected);
  EXPECT_EQ(DiagCountLinesStartingWith(kSendLine), 0);
}

// At the limit the reply fills the 4096 bytes exactly; one byte more and nothing at all is sent.
TEST_F(Replies, IdentityReplyAtAndOverItsLimit) {
  const struct {
    const wchar_t* identity;
    int result;
  } cases[] = {{L"x", 1}, {L"xy", 0}};
  const std::vector<uint8_t> userData = Pattern(3880, 0x21);
  const std::vector<uint8_t> header = SampleRequest(1, 254, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << wcslen(c.identity) << "-character identity");
    if (&c != &cases[0]) Reconnect();
    UseHeader(header);
    std::wstring identity = c.identity;
    request.userDataOut = const_cast<BYTE*>(userData.data());
    request.userDataOutSize = static_cast<DWORD>(userData.size());
    request.identity = &identity[0];
    request.identityLength = static_cast<DWORD>(identity.size());
    memset(runtime->writeBuffer, 0x5A, sizeof runtime->writeBuffer);
    runtime->writeCount = 77;

    EXPECT_EQ(SendIdentityReply(&request, runtime), c.result);
    const std::vector<uint8_t> received = ReceivedAfterClose();
    if (c.result == 1) {
      std::vector<uint8_t> expected(header.begin(), header.begin() + 214);
      PutWireU32(expected.data(), 1, 4096);     // totalLength
      PutWireU32(expected.data(), 198, 3880);   // userDataSize
      PutWireU32(expected.data(), 202, 0);      // userDataOffset
      PutWireU32(expected.data(), 206, 1);      // uiDataSize: identity length in characters
      PutWireU32(expected.data(), 210, 3880);   // uiDataOffset: right behind the user data
      expected.insert(expected.end(), userData.begin(), userData.end());
      expected.push_back('x');
      expected.push_back(0);
      ASSERT_EQ(received.size(), 4096u);
      EXPECT_EQ(received, expected);
      EXPECT_EQ(DiagCountLinesStartingWith(kSendLine), 1);
    } else {
      EXPECT_TRUE(received.empty());
      EXPECT_EQ(runtime->writeCount, 77u);
      EXPECT_EQ(runtime->writeBuffer[0], 0x5A);
      EXPECT_EQ(DiagCountLinesStartingWith(kSendLine), 0);
    }
  }
}

TEST_F(Replies, InteractiveUiReplyAtAndOverItsLimit) {
  const struct {
    DWORD size;
    int result;
  } cases[] = {{3882, 1}, {3883, 0}};
  const std::vector<uint8_t> header = SampleRequest(2, 264, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes of dialog output");
    if (&c != &cases[0]) Reconnect();
    UseHeader(header);
    std::vector<uint8_t> output = Pattern(c.size, 0x40);
    request.uiDataOut = output.data();
    request.uiDataOutSize = c.size;

    EXPECT_EQ(SendInteractiveUiReply(&request, runtime), c.result);
    const std::vector<uint8_t> received = ReceivedAfterClose();
    if (c.result == 1) {
      std::vector<uint8_t> expected(header.begin(), header.begin() + 214);
      PutWireU32(expected.data(), 1, 4096);    // totalLength
      PutWireU32(expected.data(), 206, 3882);  // uiDataSize
      PutWireU32(expected.data(), 210, 0);     // uiDataOffset
      expected.insert(expected.end(), output.begin(), output.end());
      EXPECT_EQ(received, expected);
    } else {
      EXPECT_TRUE(received.empty());
    }
  }
  EXPECT_EQ(DiagCountLinesStartingWith(kSendLine), 0);
}

// A client is there, but the endpoint does not count it as connected: every reply within its
// limit is dropped with result 1, and the write buffer keeps what it held.
TEST_F(Replies, NothingIsWrittenWhileNotConnected) {
  std::vector<uint8_t> userData = Pattern(10, 1);
  std::wstring identity = L"abc";
  std::vector<uint8_t> output = Pattern(20, 2);
  UseHeader(SampleRequest(1, 254, 0));
  request.userDataOut = userData.data();
  request.userDataOutSize = 10;
  request.identity = &identity[0];
  request.identityLength = 3;
  request.uiDataOut = output.data();
  request.uiDataOutSize = 20;
  runtime->connected = FALSE;
  memset(runtime->writeBuffer, 0x5A, sizeof runtime->writeBuffer);
  runtime->writeCount = 77;

  for (ReplyKind kind : {FAILURE, IDENTITY, INTERACTIVE_UI}) {
    EXPECT_EQ(Send(kind), 1) << "reply kind " << kind;
  }
  EXPECT_EQ(runtime->writeCount, 77u);
  const std::vector<uint8_t> untouched(sizeof runtime->writeBuffer, 0x5A);
  EXPECT_EQ(memcmp(runtime->writeBuffer, untouched.data(), untouched.size()), 0);
  EXPECT_EQ(DiagCountLinesStartingWith(kSendLine), 0);
  EXPECT_TRUE(ReceivedAfterClose().empty());
}

}  // namespace
