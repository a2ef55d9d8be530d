// The notification icon and balloon: the exact NOTIFYICONDATAW of each shell call (through
// the shell seam), the Windows 2000 test, and one round against Wine's real shell.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <stddef.h>

#include <string>
#include <vector>

#include "main/app_globals.h"
#include "support/icon_size.h"
#include "support/program_file.h"
#include "support/shell_calls.h"
#include "tray/notify_icon.h"

namespace {

class NotifyIcon : public ::testing::Test {
 protected:
  void SetUp() override {
    window = CreateWindowExW(0, L"STATIC", L"notify icon test", WS_POPUP, 0, 0, 10, 10, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    StopRecordingShellCalls();
    ReleasePromptIcon();
    if (window != nullptr) DestroyWindow(window);
    if (program != nullptr) FreeLibrary(program);
    AppInstance = nullptr;
  }
  // The program file beside this test, as the module its icons are loaded from.
  void UseProgramIcons() {
    const std::wstring exe = ProgramFileBesideTest();
    ASSERT_FALSE(exe.empty());
    program = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(program, nullptr);
    AppInstance = program;
  }
  HWND window = nullptr;
  HMODULE program = nullptr;
};

// The structure's sizes as the shells define it, from the layout of its members: Windows 2000
// ends at dwInfoFlags, XP adds guidItem, Vista hBalloonIcon after it (the headers here describe
// the XP form).
static_assert(offsetof(NOTIFYICONDATAW, dwInfoFlags) + sizeof(DWORD) == 936, "Windows 2000's form");
static_assert(offsetof(NOTIFYICONDATAW, guidItem) == 936 && sizeof(NOTIFYICONDATAW) == 952, "XP's form");

// Every member that a call does not name must be zero.
void ExpectIdentity(const ShellCall& call, HWND window, DWORD size = 956, HICON balloonIcon = nullptr) {
  EXPECT_EQ(call.data.cbSize, size);
  EXPECT_EQ(call.data.hWnd, window);
  EXPECT_EQ(call.data.uID, 101u);
  EXPECT_EQ(call.data.szTip[0], 0) << "no tooltip";
  EXPECT_EQ(call.data.dwState, 0u);
  EXPECT_EQ(call.data.dwStateMask, 0u);
  EXPECT_EQ(call.balloonIcon, balloonIcon);
  const GUID none = {};
  EXPECT_EQ(memcmp(&call.data.guidItem, &none, sizeof none), 0);
}

void ExpectIconAdd(const ShellCall& call, HWND window, HICON icon, DWORD size = 956) {
  ExpectIdentity(call, window, size);
  EXPECT_EQ(call.message, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(call.data.uFlags, 0x13u);
  EXPECT_EQ(call.data.uCallbackMessage, 0x87B8u);
  EXPECT_EQ(call.data.hIcon, icon);
  EXPECT_EQ(call.data.szInfo[0], 0) << "adding shows no balloon";
  EXPECT_EQ(call.data.szInfoTitle[0], 0);
  EXPECT_EQ(call.data.uTimeout, 0u);
  EXPECT_EQ(call.data.dwInfoFlags, 0u);
}

// A balloon with its own large icon asks for the large size (NIIF_LARGE_ICON, 0x20).
void ExpectBalloon(const ShellCall& call, HWND window, HICON icon, HICON largeIcon, const wchar_t* title,
                   const wchar_t* text, DWORD size = 956) {
  ExpectIdentity(call, window, size, largeIcon);
  EXPECT_EQ(call.message, static_cast<DWORD>(NIM_MODIFY));
  EXPECT_EQ(call.data.uFlags, 0x12u);
  EXPECT_EQ(call.data.uCallbackMessage, 0u);
  EXPECT_EQ(call.data.hIcon, icon);
  EXPECT_EQ(call.data.dwInfoFlags, static_cast<DWORD>(NIIF_USER) | (largeIcon != nullptr ? 0x20u : 0u));
  EXPECT_EQ(call.data.uTimeout, 30000u);
  EXPECT_EQ(std::wstring(call.data.szInfoTitle), title);
  EXPECT_EQ(std::wstring(call.data.szInfo), text);
}

TEST_F(NotifyIcon, PromptAddsTheIconThenShowsTheBalloonWithTheProgramsIcon) {
  UseProgramIcons();
  StartRecordingShellCalls();
  char name[132] = "Caf\xE9 network";
  char ssid[33] = "guest";
  ShowCredentialPrompt(window, name, ssid, 5, PROMPT_ENTER);

  const std::vector<ShellCall>& calls = RecordedShellCalls();
  ASSERT_EQ(calls.size(), 2u);
  const HICON icon = calls[0].data.hIcon;
  ASSERT_NE(icon, nullptr) << "IDI_TRAY_16 from the program";
  ASSERT_NE(calls[1].balloonIcon, nullptr) << "the balloon's own icon";
  EXPECT_NE(calls[1].balloonIcon, icon);
  ExpectIconAdd(calls[0], window, icon);
  ExpectBalloon(calls[1], window, icon, calls[1].balloonIcon, L"Caf\u00E9 network",
                L"Click to enter credentials to connect to guest");
}

// A name that is UTF-8 reaches the shell decoded, in the title and in the text.
TEST_F(NotifyIcon, PromptShowsUtf8NamesDecoded) {
  StartRecordingShellCalls();
  char name[132] = "Caf\xC3\xA9 network";
  char ssid[33] = "r\xC3\xA9seau";
  ShowCredentialPrompt(window, name, ssid, 1, PROMPT_ENTER);
  const std::vector<ShellCall>& calls = RecordedShellCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(std::wstring(calls[1].data.szInfoTitle), L"Caf\u00E9 network");
  EXPECT_EQ(std::wstring(calls[1].data.szInfo), L"Click to enter credentials to connect to r\u00E9seau");
}

// At 96 DPI (this prefix, and a program that is not DPI-aware anywhere) the shell's small icon
// is 16 px and its large one 32 px: the icon gets the 16 px image, the balloon the 32 px one.
// The program at 144 DPI: tests/win32/dpi.
TEST_F(NotifyIcon, IconAndBalloonGetTheShellsSmallAndLargeSizes) {
  UseProgramIcons();
  StartRecordingShellCalls();
  char name[132] = "Office LAN";
  char ssid[33] = "";
  ShowCredentialPrompt(window, name, ssid, 0, PROMPT_ENTER);
  const std::vector<ShellCall>& calls = RecordedShellCalls();
  ASSERT_EQ(calls.size(), 2u);
  const SIZE tray = IconSize(calls[0].data.hIcon), balloon = IconSize(calls[1].balloonIcon);
  EXPECT_EQ(tray.cx, 16);
  EXPECT_EQ(tray.cy, 16);
  EXPECT_EQ(balloon.cx, 32);
  EXPECT_EQ(balloon.cy, 32);
}

// Whether `icon` is still a live icon (its bitmaps, handed out by the look, are freed again).
bool IconAlive(HICON icon) {
  ICONINFO info = {};
  if (!GetIconInfo(icon, &info)) return false;
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  return true;
}

// The icon is loaded once a run: the first prompt loads it, the later ones pass the same one on,
// and it lives until the end of the run destroys it; a run after that loads it anew.
TEST_F(NotifyIcon, PromptsShareOneIconUntilTheRunEnds) {
  UseProgramIcons();
  StartRecordingShellCalls();
  char name[132] = "Office LAN";
  char ssid[33] = "corp";
  ShowCredentialPrompt(window, name, ssid, 4, PROMPT_ENTER);
  ShowCredentialPrompt(window, name, ssid, 4, PROMPT_REENTER);
  const std::vector<ShellCall>& calls = RecordedShellCalls();
  ASSERT_EQ(calls.size(), 4u);
  const HICON icon = calls[0].data.hIcon;
  ASSERT_NE(icon, nullptr);
  for (const ShellCall& call : calls) EXPECT_EQ(call.data.hIcon, icon);
  ASSERT_TRUE(IconAlive(icon)) << "the icon was destroyed after a prompt";

  ReleasePromptIcon();
  EXPECT_FALSE(IconAlive(icon)) << "the end of the run leaves the icon";
  ShowCredentialPrompt(window, name, ssid, 4, PROMPT_ENTER);
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_NE(calls[4].data.hIcon, nullptr) << "the next run has no icon";
  EXPECT_TRUE(IconAlive(calls[4].data.hIcon));
}

TEST_F(NotifyIcon, PromptWithoutAnIconResourcePassesANullIcon) {
  AppInstance = GetModuleHandleW(nullptr);  // this test has no icons
  StartRecordingShellCalls();
  char name[132] = "";
  char ssid[33] = "hidden";
  ShowCredentialPrompt(window, name, ssid, 0, PROMPT_REENTER);
  const std::vector<ShellCall>& calls = RecordedShellCalls();
  ASSERT_EQ(calls.size(), 2u);
  ExpectIconAdd(calls[0], window, nullptr);
  ExpectBalloon(calls[1], window, nullptr, nullptr, L"", L"Click to re-enter credentials");
}

TEST_F(NotifyIcon, DeletionAndNullBalloonTexts) {
  StartRecordingShellCalls();
  SetTrayIcon(window, NIM_DELETE, nullptr);
  const HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
  ShowBalloon(window, icon, nullptr, nullptr, nullptr);
  const std::vector<ShellCall>& calls = RecordedShellCalls();
  ASSERT_EQ(calls.size(), 2u);
  ExpectIdentity(calls[0], window);
  EXPECT_EQ(calls[0].message, static_cast<DWORD>(NIM_DELETE));
  EXPECT_EQ(calls[0].data.uFlags, 0x13u);
  EXPECT_EQ(calls[0].data.hIcon, nullptr);
  ExpectBalloon(calls[1], window, icon, nullptr, L"", L"");
}

// A shell that knows only a shorter form of the structure refuses the larger sizes. Each call is
// seen as such a shell reads it, its first cbSize bytes only. The addition steps down one size
// at a time until one is taken (the largest the shell knows), and that size holds for the run's
// later calls; a refusal once a size was taken (the icon already there) is not retried, so a
// shell that takes 956 sees the calls it always saw. A shell that takes none leaves nothing
// learned: the next prompt starts from 956 again. Only the 956-byte form carries the balloon's
// own large icon (hBalloonIcon, NIIF_LARGE_ICON); an older shell draws the icon's own.
TEST_F(NotifyIcon, OlderShellsGetTheLargestSizeTheyTake) {
  struct Call {
    DWORD message, size;
    BOOL taken;
  };
  const DWORD add = NIM_ADD, modify = NIM_MODIFY, del = NIM_DELETE;
  const struct {
    DWORD largest;
    std::vector<Call> calls;  // two prompts, then the deletion
  } cases[] = {
      {956, {{add, 956, 1}, {modify, 956, 1}, {add, 956, 0}, {modify, 956, 1}, {del, 956, 1}}},
      {952, {{add, 956, 0}, {add, 952, 1}, {modify, 952, 1}, {add, 952, 0}, {modify, 952, 1}, {del, 952, 1}}},
      {936,
       {{add, 956, 0}, {add, 952, 0}, {add, 936, 1}, {modify, 936, 1}, {add, 936, 0}, {modify, 936, 1},
        {del, 936, 1}}},
      {0,
       {{add, 956, 0}, {add, 952, 0}, {add, 936, 0}, {modify, 956, 0}, {add, 956, 0}, {add, 952, 0},
        {add, 936, 0}, {modify, 956, 0}, {del, 956, 0}}},
  };
  UseProgramIcons();
  char name[132] = "Office LAN";
  char ssid[33] = "corp";
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "a shell taking sizes up to " << c.largest);
    StartShellRefusingAbove(c.largest);
    ShowCredentialPrompt(window, name, ssid, 4, PROMPT_ENTER);
    ShowCredentialPrompt(window, name, ssid, 4, PROMPT_REENTER);
    SetTrayIcon(window, NIM_DELETE, nullptr);

    const std::vector<ShellCall>& calls = RecordedShellCalls();
    ASSERT_EQ(calls.size(), c.calls.size());
    int balloons = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "call " << i + 1);
      const Call& want = c.calls[i];
      EXPECT_EQ(calls[i].message, want.message);
      EXPECT_EQ(calls[i].taken, want.taken);
      if (want.message == add) {
        EXPECT_NE(calls[i].data.hIcon, nullptr);
        ExpectIconAdd(calls[i], window, calls[i].data.hIcon, want.size);
      } else if (want.message == modify) {
        const bool first = balloons++ == 0;
        if (want.size == 956) {
          EXPECT_NE(calls[i].balloonIcon, nullptr);
        }
        ExpectBalloon(calls[i], window, calls[i - 1].data.hIcon, want.size == 956 ? calls[i].balloonIcon : nullptr,
                      L"Office LAN",
                      first ? L"Click to enter credentials to connect to corp"
                            : L"Click to re-enter credentials to connect to corp",
                      want.size);
      } else {
        ExpectIdentity(calls[i], window, want.size);
        EXPECT_EQ(calls[i].data.hIcon, nullptr);
      }
    }
  }
}

struct VersionCase {
  BOOL succeeds;
  DWORD major, minor;
  BOOL windows2000;
};
VersionCase reported;
DWORD askedSize;

BOOL WINAPI ReportVersion(OSVERSIONINFOW* info) {
  askedSize = info->dwOSVersionInfoSize;
  info->dwMajorVersion = reported.major;
  info->dwMinorVersion = reported.minor;
  return reported.succeeds;
}

TEST(IsWindows2000, OnlyASuccessfulReportOf5Point0) {
  const VersionCase cases[] = {
      {TRUE, 5, 0, TRUE}, {TRUE, 5, 1, FALSE}, {TRUE, 6, 0, FALSE},
      {TRUE, 4, 0, FALSE}, {FALSE, 5, 0, FALSE},
  };
  SetVersionReportForTest(ReportVersion);
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.major << "." << c.minor << " succeeds " << c.succeeds);
    reported = c;
    askedSize = 0;
    EXPECT_EQ(IsWindows2000(), c.windows2000);
    EXPECT_EQ(askedSize, 276u);
  }
  SetVersionReportForTest(nullptr);
}

// Wine's shell on these machines takes the 956-byte structure (needs the session's display).
TEST_F(NotifyIcon, RealShellTakesIconAndBalloon) {
  const HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
  EXPECT_TRUE(SetTrayIcon(window, NIM_ADD, icon));
  EXPECT_TRUE(ShowBalloon(window, icon, icon, L"Office LAN", L"Click to enter credentials"));
  EXPECT_TRUE(SetTrayIcon(window, NIM_DELETE, nullptr));
}

}  // namespace
