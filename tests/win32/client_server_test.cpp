// The pipe's server told apart, with real processes: an earlier run (a leftover of the same
// program file in the same session, started by the test) from a squatter (the same program
// under another file name, the test's own); both get nothing, and only the earlier run is
// handed back to be ended. Then why the started program ended before it listened: the pipe
// held by another process (serving a client of the test's, so it cannot be asked), no
// rastls.dll in the system directory the program sees (through the system-call table), or
// otherwise its title or its method's start-up. And on XP's calls (the image path from
// GetProcessImageFileNameW, the paths compared upper-cased), the same answers.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "support/client_child.h"
#include "vc_test_seam.h"
#include "veskel_client.h"
#include "veskel_client_win32.h"

namespace {

using vc_internal::systemCalls;

const wchar_t kName[] = L"\\\\.\\pipe\\veskel-client-server-test";
const wchar_t kSquatting[] = L"veskel-client-test-squatting";

// client-test-server.exe copied under a name of its own: another program file.
std::wstring SquatterPath() { return ClientChildCopy(L"veskel-client-squatter.exe"); }

// A system directory of the test's own, with or without a rastls.dll in it.
std::wstring g_systemDirectory;

UINT WINAPI SystemDirectoryOfTheTest(LPWSTR into, UINT units) {
  const UINT length = static_cast<UINT>(g_systemDirectory.size());
  if (length >= units) return length + 1;
  g_systemDirectory.copy(into, length);
  into[length] = L'\0';
  return length;
}

// GetProcAddress as on XP: none of the calls newer than it but the pipe's server id.
FARPROC WINAPI ProcAddressOfXp(HMODULE module, LPCSTR name) {
  if (lstrcmpA(name, "QueryFullProcessImageNameW") == 0 || lstrcmpA(name, "CompareStringOrdinal") == 0) {
    return nullptr;
  }
  return GetProcAddress(module, name);
}

class Server : public testing::Test {
 protected:
  void SetUp() override {
    systemCalls = vc_internal::kSystemCalls;
    squatting = CreateEventW(nullptr, TRUE, FALSE, kSquatting);
    ASSERT_NE(squatting, nullptr);
  }
  void TearDown() override {
    systemCalls = vc_internal::kSystemCalls;
    DWORD ignored = 0;
    VcProcessEnd(&process, 5000, &ignored);
    VcProcessEnd(&holder, 5000, &ignored);
    VcProcessEnd(&earlier, 5000, &ignored);
    if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
    CloseHandle(squatting);
  }
  // Starts `path` in "squat" mode and waits until its pipe is there.
  void Squat(const std::wstring& path) {
    ResetEvent(squatting);
    DWORD error = 0;
    ASSERT_EQ(VcLaunch(path.c_str(), ClientChildTitle(L"squat", kName).c_str(), &holder, &error), VC_OK) << error;
    ASSERT_EQ(WaitForSingleObject(squatting, 10000), WAIT_OBJECT_0);
  }
  VcResult Run(const wchar_t* mode) {
    VcProcessEnd(&process, 5000, &lastError);
    EXPECT_EQ(LaunchClientChild(mode, kName, &process), VC_OK);
    VcRoundTripOptions options = VcRoundTripOptions();
    options.pipeName = kName;
    options.process = process.handle;
    options.processId = process.id;
    options.earlierRun = &earlier;
    static const uint8_t data[] = {7};
    VcRequestFields fields = VcRequestFields();
    fields.data = data;
    fields.dataSize = sizeof data;
    uint8_t request[VC_MESSAGE_MAX];
    uint32_t size = 0;
    EXPECT_EQ(VcBuildIdentityRequest(&fields, request, sizeof request, &size), VC_OK);
    uint32_t received = 0;
    VcReply reply;
    return VcRoundTrip(&options, request, size, buffer, sizeof buffer, &received, &reply, &lastError);
  }

  HANDLE squatting = nullptr;
  HANDLE client = INVALID_HANDLE_VALUE;
  VcProcess process = {nullptr, 0};
  VcProcess holder = {nullptr, 0};
  VcProcess earlier = {nullptr, 0};
  uint8_t buffer[VC_MESSAGE_MAX];
  DWORD lastError = 0;
};

TEST_F(Server, AnEarlierRunIsNoSquatter) {
  struct Case {
    int squatterFile;       // the holder runs from a copy of the program under another name
    int xp;                 // the look-ups of XP
    const wchar_t* mode;    // what our program does: "idle" never listens, "exit" ends at once
    VcResult expected;
  };
  const Case cases[] = {
      {0, 0, L"idle", VC_ERROR_EARLIER_RUN},  {1, 0, L"idle", VC_ERROR_WRONG_SERVER},
      {0, 0, L"exit", VC_ERROR_EARLIER_RUN},  {1, 0, L"exit", VC_ERROR_WRONG_SERVER},
      {0, 1, L"idle", VC_ERROR_EARLIER_RUN},  {1, 1, L"idle", VC_ERROR_WRONG_SERVER},
  };
  const std::wstring squatter = SquatterPath();
  ASSERT_FALSE(squatter.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case #" << (&c - cases));
    systemCalls.getProcAddress = c.xp ? ProcAddressOfXp : vc_internal::kSystemCalls.getProcAddress;
    Squat(c.squatterFile ? squatter : ClientChildPath());
    EXPECT_EQ(Run(c.mode), c.expected) << lastError;
    EXPECT_EQ(lastError, 0u);
    // Not one byte reached the holder (its exit code counts them, once we have gone).
    EXPECT_EQ(ExitCodeWithin(holder.handle, 10000), 0u);
    // Only an earlier run is handed back, opened to be ended.
    EXPECT_EQ(earlier.id, c.expected == VC_ERROR_EARLIER_RUN ? holder.id : 0u);
    EXPECT_EQ(earlier.handle != nullptr, c.expected == VC_ERROR_EARLIER_RUN);
    DWORD error = 0;
    EXPECT_EQ(VcProcessEnd(&earlier, 5000, &error), VC_OK) << error;
    VcProcessClose(&holder);
  }
}

TEST_F(Server, WhyTheProgramEndedAtItsStart) {
  wchar_t temp[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring withLibrary = std::wstring(temp) + L"veskel-client-sys-with";
  const std::wstring withoutLibrary = std::wstring(temp) + L"veskel-client-sys-without";
  CreateDirectoryW(withLibrary.c_str(), nullptr);
  CreateDirectoryW(withoutLibrary.c_str(), nullptr);
  DeleteFileW((withoutLibrary + L"\\rastls.dll").c_str());
  HANDLE library = CreateFileW((withLibrary + L"\\rastls.dll").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                               nullptr);
  const bool made = library != INVALID_HANDLE_VALUE;
  if (made) CloseHandle(library);
  ASSERT_TRUE(made);
  systemCalls.programSystemDirectory = SystemDirectoryOfTheTest;
  struct Case {
    const std::wstring* systemDirectory;
    VcResult expected;
  };
  const Case cases[] = {
      {&withLibrary, VC_ERROR_ENDED_AT_START},
      {&withoutLibrary, VC_ERROR_NO_METHOD_LIBRARY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case #" << (&c - cases));
    g_systemDirectory = *c.systemDirectory;
    EXPECT_EQ(Run(L"exit"), c.expected);
    EXPECT_EQ(lastError, 0u);  // no system call failed: nothing to report
  }
}

// A holder busy with a client of ours: the pipe cannot be opened to ask who serves it.
TEST_F(Server, APipeHeldForAnotherClientIsTaken) {
  Squat(SquatterPath());
  client = CreateFileW(kName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Run(L"exit"), VC_ERROR_PIPE_TAKEN);
  EXPECT_EQ(lastError, 0u);
  EXPECT_EQ(earlier.handle, nullptr);
  CloseHandle(client);
  client = INVALID_HANDLE_VALUE;
  EXPECT_EQ(ExitCodeWithin(holder.handle, 10000), 0u);
}

}  // namespace
