// The pairing the 64-bit tests stand for: this test program is a 64-bit process, and the
// program that the library starts for it (the 32-bit build's stand-in server) runs under WoW64.
// Without that, the 64-bit client tests would prove nothing about a 64-bit service.
#include <gtest/gtest.h>
#include <windows.h>

#include "support/client_child.h"

namespace {

TEST(Pairing, A64BitCallerStartsThe32BitProgram) {
  EXPECT_EQ(sizeof(void*), 8u);
  BOOL selfUnderWow64 = TRUE;
  ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &selfUnderWow64));
  EXPECT_FALSE(selfUnderWow64);

  VcProcess process = {nullptr, 0};
  ASSERT_EQ(LaunchClientChild(L"idle", L"-", &process), VC_OK);
  BOOL childUnderWow64 = FALSE;
  EXPECT_TRUE(IsWow64Process(process.handle, &childUnderWow64));
  EXPECT_TRUE(childUnderWow64);
  DWORD lastError = 0;
  EXPECT_EQ(VcProcessEnd(&process, 5000, &lastError), VC_OK);
  VcProcessClose(&process);
}

}  // namespace
