// The one call, VcAsk, against the tests' stand-in program: a reply, and every other result,
// leave nothing running and no handle open; it ends the program it started and never another
// one (a squatter of the test's own lives on; an earlier run is handed back, and once ended,
// the next call gets its reply).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "support/client_child.h"
#include "tool_handles.h"
#include "veskel_client.h"
#include "veskel_client_win32.h"

namespace {

const wchar_t kName[] = L"\\\\.\\pipe\\veskel-client-ask-test";

class Ask : public testing::Test {
 protected:
  void SetUp() override {
    cancel = CreateEventW(nullptr, FALSE /* auto-reset works as well */, FALSE, nullptr);
    ASSERT_NE(cancel, nullptr);
    ASSERT_EQ(ClientChildrenRunning(), 0);
  }
  void TearDown() override {
    DWORD ignored = 0;
    VcProcessEnd(&other, 5000, &ignored);
    VcProcessEnd(&earlier, 5000, &ignored);
    CloseHandle(cancel);
  }
  VcResult Run(const wchar_t* mode, DWORD deadlineMs, int cancelLater) {
    const std::wstring title = ClientChildTitle(mode, kName);
    VcAskOptions options = VcAskOptions();
    options.title = title.c_str();
    options.pipeName = kName;
    options.cancelEvent = cancel;
    options.deadlineMs = deadlineMs;
    options.earlierRun = &earlier;
    static const uint8_t data[] = {1, 2};
    VcRequestFields fields = VcRequestFields();
    fields.opaqueA = 0xA5C;
    fields.data = data;
    fields.dataSize = sizeof data;
    uint8_t request[VC_MESSAGE_MAX];
    uint32_t size = 0;
    EXPECT_EQ(VcBuildIdentityRequest(&fields, request, sizeof request, &size), VC_OK);
    HANDLE setter = cancelLater ? SetEventLater(cancel, 300) : nullptr;
    const VcResult result = VcAsk(ClientChildPath().c_str(), VC_SESSION_CALLER, &options, request, size, buffer,
                                  sizeof buffer, &reply, &lastError);
    if (setter != nullptr) {
      WaitForSingleObject(setter, INFINITE);
      CloseHandle(setter);
    }
    return result;
  }

  HANDLE cancel = nullptr;
  VcProcess other = {nullptr, 0};
  VcProcess earlier = {nullptr, 0};
  uint8_t buffer[VC_MESSAGE_MAX];
  VcReply reply;
  DWORD lastError = 0;
};

TEST_F(Ask, NothingIsLeftRunningWhateverTheResult) {
  struct Case {
    const wchar_t* mode;
    DWORD deadlineMs;
    int cancelLater;
    VcResult expected;
  };
  const Case cases[] = {
      {L"serve", 0, 0, VC_OK},                    // the reply: the program ends by itself
      {L"hold", 500, 0, VC_ERROR_TIMEOUT},         // no reply by the deadline
      {L"hold", 0, 1, VC_ERROR_CANCELLED},         // the service stops
      {L"close", 0, 0, VC_ERROR_CLOSED},           // the pipe closed, the program lives on
      {L"die", 0, 0, VC_ERROR_PROGRAM_ENDED},      // ended while the reply was awaited
      {L"exit", 0, 0, VC_ERROR_ENDED_AT_START},    // ended before it listened
      {L"idle", 500, 0, VC_ERROR_TIMEOUT},         // never listened
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case #" << (&c - cases));
    const long before = ToolProcessHandleCount(GetCurrentProcessId());
    ASSERT_GT(before, 0);
    EXPECT_EQ(Run(c.mode, c.deadlineMs, c.cancelLater), c.expected) << lastError;
    EXPECT_EQ(lastError, 0u);
    EXPECT_EQ(ClientChildrenRunning(), 0);
    EXPECT_EQ(ToolProcessHandleCount(GetCurrentProcessId()), before);
    if (c.expected == VC_OK) {
      EXPECT_EQ(reply.kind, VC_REPLY_IDENTITY);
    }
  }
  // Arguments the round trip cannot work with, and a program that cannot be started.
  DWORD error = 0;
  VcAskOptions options = VcAskOptions();
  const uint8_t request[VC_HEADER_SIZE] = {1, VC_HEADER_SIZE};
  EXPECT_EQ(VcAsk(ClientChildPath().c_str(), VC_SESSION_CALLER, &options, request, sizeof request - 1, buffer,
                  sizeof buffer, &reply, &error),
            VC_ERROR_ARGUMENT);
  EXPECT_EQ(VcAsk(ClientChildPath().c_str(), VC_SESSION_CALLER, &options, request, sizeof request, buffer,
                  sizeof buffer - 1, &reply, &error),
            VC_ERROR_ARGUMENT);
  EXPECT_EQ(VcAsk(L"C:\\no\\such\\program.exe", VC_SESSION_CALLER, &options, request, sizeof request, buffer,
                  sizeof buffer, &reply, &error),
            VC_ERROR_SYSTEM);
  EXPECT_NE(error, 0u);  // the folder, which is the program's current directory, is not there either
}

TEST_F(Ask, ItEndsOnlyWhatItStarted) {
  // A squatter of ours, another program file: refused, and left running.
  const std::wstring squatter = ClientChildCopy(L"veskel-client-ask-squatter.exe");
  ASSERT_FALSE(squatter.empty());
  DWORD error = 0;
  ASSERT_EQ(VcLaunch(squatter.c_str(), ClientChildTitle(L"hold", kName).c_str(), &other, &error), VC_OK);
  EXPECT_EQ(Run(L"idle", 0, 0), VC_ERROR_WRONG_SERVER);
  EXPECT_EQ(ClientChildrenRunning(), 0);  // ours ended
  EXPECT_EQ(ExitCodeWithin(other.handle, 500), static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(earlier.handle, nullptr);
  ASSERT_EQ(VcProcessEnd(&other, 5000, &error), VC_OK);

  // A leftover of the same program: handed back, not ended; once ended, the next call is answered.
  ASSERT_EQ(LaunchClientChild(L"hold", kName, &other), VC_OK);
  EXPECT_EQ(Run(L"idle", 0, 0), VC_ERROR_EARLIER_RUN);
  EXPECT_EQ(ClientChildrenRunning(), 1);  // the leftover alone
  EXPECT_EQ(earlier.id, other.id);
  EXPECT_EQ(ExitCodeWithin(other.handle, 500), static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(VcProcessEnd(&earlier, 5000, &error), VC_OK);
  EXPECT_EQ(ExitCodeWithin(other.handle, 5000), 1u);  // terminated
  EXPECT_EQ(Run(L"serve", 0, 0), VC_OK) << lastError;
  EXPECT_EQ(ClientChildrenRunning(), 0);
}

}  // namespace
