// The prompt's icons at 144 DPI (150 %), in a prefix copy whose LogPixels is 144, for a process
// that declares the program's DPI awareness (this test carries the program's manifest): the
// icon handed to the shell is 24 px, from the 24 px image, and the balloon's own icon 48 px.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "main/app_globals.h"
#include "support/icon_size.h"
#include "support/program_file.h"
#include "support/shell_calls.h"
#include "tray/notify_icon.h"

namespace {

// What the manifest gave this process: IsProcessDPIAware (Vista and later), bound late.
bool ProcessIsDpiAware() {
  typedef BOOL(WINAPI * IsAwareFn)();
  HMODULE user = GetModuleHandleW(L"user32.dll");
  FARPROC entry = user != nullptr ? GetProcAddress(user, "IsProcessDPIAware") : nullptr;
  return entry != nullptr && reinterpret_cast<IsAwareFn>(reinterpret_cast<void*>(entry))();
}

TEST(HighDpi, At144DpiTheIconIs24PxAndTheBalloonsIcon48Px) {
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  ASSERT_EQ(dpi, 144) << "the prefix copy is not at 144 DPI";
  ASSERT_TRUE(ProcessIsDpiAware()) << "the program's manifest declares DPI awareness";

  const std::wstring exe = ProgramFileBesideTest();
  HMODULE program = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(program, nullptr);
  AppInstance = program;
  HWND window = CreateWindowExW(0, L"STATIC", L"dpi test", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  StartRecordingShellCalls();
  char name[132] = "Office LAN";
  char ssid[33] = "corp";
  ShowCredentialPrompt(window, name, ssid, 4, PROMPT_ENTER);
  const std::vector<ShellCall> calls = RecordedShellCalls();
  StopRecordingShellCalls();

  ASSERT_EQ(calls.size(), 3u);  // add, version, balloon
  const SIZE tray = IconSize(calls[0].data.hIcon);
  EXPECT_EQ(tray.cx, 24);
  EXPECT_EQ(tray.cy, 24);
  EXPECT_EQ(calls[2].data.hIcon, calls[0].data.hIcon);
  const SIZE balloon = IconSize(calls[2].balloonIcon);
  EXPECT_EQ(balloon.cx, 48);
  EXPECT_EQ(balloon.cy, 48);
  EXPECT_EQ(calls[2].data.dwInfoFlags, static_cast<DWORD>(NIIF_USER | 0x20)) << "NIIF_LARGE_ICON";

  ReleasePromptIcon();
  if (window != nullptr) DestroyWindow(window);
  FreeLibrary(program);
  AppInstance = nullptr;
}

}  // namespace
