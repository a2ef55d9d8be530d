// The notification icon and balloon: the exact NOTIFYICONDATAW of each shell call (through
// the shell seam): the addition and the version asked after it, the balloon with its tooltip
// and sound; the Windows 2000 test, and one round against Wine's real shell.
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
  EXPECT_EQ(call.data.szTip[0], 0) << "the tooltip comes with the balloon";
  EXPECT_EQ(call.data.szInfo[0], 0) << "adding shows no balloon";
  EXPECT_EQ(call.data.szInfoTitle[0], 0);
  EXPECT_EQ(call.data.uTimeout, 0u);
  EXPECT_EQ(call.data.dwInfoFlags, 0u);
}

// NIM_SETVERSION asking for `version` (4: NOTIFYICON_VERSION_4, 3: NOTIFYICON_VERSION).
void ExpectVersion(const ShellCall& call, HWND window, UINT version, DWORD size = 956) {
  ExpectIdentity(call, window, size);
  EXPECT_EQ(call.message, 4u) << "NIM_SETVERSION";
  EXPECT_EQ(call.data.uFlags, 0u);
  EXPECT_EQ(call.data.hIcon, nullptr);
  EXPECT_EQ(call.data.uVersion, version);
  EXPECT_EQ(call.data.szTip[0], 0);
  EXPECT_EQ(call.data.szInfo[0], 0);
}

// The flags of a balloon: NIF_INFO | NIF_ICON (0x12), with the tooltip NIF_TIP (4), and under
// version 4 also NIF_SHOWTIP (0x80), without which that version shows no standard tooltip.
const UINT BALLOON_ONLY = 0x12, BALLOON_AND_TIP = 0x16, BALLOON_AND_SHOWN_TIP = 0x96;
// dwInfoFlags: NIIF_USER (4), and NIIF_NOSOUND (0x10) on a re-show; never
// NIIF_RESPECT_QUIET_TIME (0x80). A balloon with its own large icon also asks for the large size
// (NIIF_LARGE_ICON, 0x20).
const DWORD WITH_SOUND = 0x04, SILENT = 0x14;

void ExpectBalloon(const ShellCall& call, HWND window, HICON icon, HICON largeIcon, const wchar_t* title,
                   const wchar_t* text, const wchar_t* tip, UINT flags = BALLOON_AND_SHOWN_TIP,
                   DWORD infoFlags = WITH_SOUND, DWORD size = 956) {
  ExpectIdentity(call, window, size, largeIcon);
  EXPECT_EQ(call.message, static_cast<DWORD>(NIM_MODIFY));
  EXPECT_EQ(call.data.uFlags, flags);
  EXPECT_EQ(call.data.uCallbackMessage, 0u);
  EXPECT_EQ(call.data.hIcon, icon);
  EXPECT_EQ(call.data.dwInfoFlags, infoFlags | (largeIcon != nullptr ? 0x20u : 0u));
  EXPECT_EQ(call.data.uTimeout, 30000u);
  EXPECT_EQ(std::wstring(call.data.szInfoTitle), title);
  EXPECT_EQ(std::wstring(call.data.szInfo), text);
  EXPECT_EQ(std::wstring(call.data.szTip), tip);
}

// The tooltips of the prompts below, as a screen reader reads the icon's name.
const wchar_t* const OFFICE_TIP = L"Veskel Credential Helper: sign in to Office LAN. Click or press Enter.";

TEST_F(NotifyIcon, PromptAddsTheIconThenShowsTheBalloonWithTheProgramsIcon) {
  UseProgramIcons();
  StartRecordingShellCalls();
  char name[132] = "Caf\xE9 network";
  char ssid[33] = "guest";
  ShowCredentialPrompt(window, name, ssid, 5, PROMPT_ENTER);

  const std::vector<ShellCall>& calls = RecordedShellCalls();
  ASSERT_EQ(calls.size(), 3u);
  const HICON icon = calls[0].data.hIcon;
  ASSERT_NE(icon, nullptr) << "IDI_TRAY_16 from the program";
  ASSERT_NE(calls[2].balloonIcon, nullptr) << "the balloon's own icon";
  EXPECT_NE(calls[2].balloonIcon, icon);
  ExpectIconAdd(calls[0], window, icon);
  ExpectVersion(calls[1], window, 4);
  ExpectBalloon(calls[2], window, icon, calls[2].balloonIcon, L"Caf\u00E9 network",
                L"Click to enter credentials to connect to guest",
                L"Veskel Credential Helper: sign in to Caf\u00E9 network. Click or press Enter.");
}

// The tooltip names the request pending now: each prompt sets it anew, and a re-show, which
// takes the enter wording, comes without a sound.
TEST_F(NotifyIcon, EachPromptSetsTheTooltipAndReShowsAreSilent) {
  UseProgramIcons();
  StartRecordingShellCalls();
  char office[132] = "Office LAN";
  char lab[132] = "Lab";
  char none[132] = "";
  char ssid[33] = "corp";
  ShowCredentialPrompt(window, office, ssid, 4, PROMPT_ENTER);
  ShowCredentialPrompt(window, lab, ssid, 4, PROMPT_REENTER);
  ShowCredentialPromptAgain(window, lab, ssid, 4);
  ShowCredentialPrompt(window, none, ssid, 0, PROMPT_ENTER);
  const std::vector<ShellCall>& calls = RecordedShellCalls();
  ASSERT_EQ(calls.size(), 12u);  // add, version, balloon: the recorder takes every addition
  const HICON icon = calls[0].data.hIcon;
  const wchar_t* const labTip = L"Veskel Credential Helper: sign in to Lab. Click or press Enter.";
  ExpectBalloon(calls[2], window, icon, calls[2].balloonIcon, L"Office LAN",
                L"Click to enter credentials to connect to corp", OFFICE_TIP);
  ExpectBalloon(calls[5], window, icon, calls[5].balloonIcon, L"Lab",
                L"Click to re-enter credentials to connect to corp", labTip);
  ExpectBalloon(calls[8], window, icon, calls[8].balloonIcon, L"Lab",
                L"Click to enter credentials to connect to corp", labTip, BALLOON_AND_SHOWN_TIP, SILENT);
  ExpectBalloon(calls[11], window, icon, calls[11].balloonIcon, L"", L"Click to enter credentials",
                L"Veskel Credential Helper: sign in to the network. Click or press Enter.");
}

// A name that is UTF-8 reaches the shell decoded, in the title and in the text.
TEST_F(NotifyIcon, PromptShowsUtf8NamesDecoded) {
  StartRecordingShellCalls();
  char name[132] = "Caf\xC3\xA9 network";
  char ssid[33] = "r\xC3\xA9seau";
  ShowCredentialPrompt(window, name, ssid, 1, PROMPT_ENTER);
  const std::vector<ShellCall>& calls = RecordedShellCalls();
  ASSERT_EQ(calls.size(), 3u);  // add, version, balloon
  EXPECT_EQ(std::wstring(calls[2].data.szInfoTitle), L"Caf\u00E9 network");
  EXPECT_EQ(std::wstring(calls[2].data.szInfo), L"Click to enter credentials to connect to r\u00E9seau");
  EXPECT_EQ(std::wstring(calls[2].data.szTip), L"Veskel Credential Helper: sign in to Caf\u00E9 network. Click or press Enter.");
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
  ASSERT_EQ(calls.size(), 3u);  // add, version, balloon
  const SIZE tray = IconSize(calls[0].data.hIcon), balloon = IconSize(calls[2].balloonIcon);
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
  ASSERT_EQ(calls.size(), 6u);  // each prompt: addition, version, balloon
  const HICON icon = calls[0].data.hIcon;
  ASSERT_NE(icon, nullptr);
  for (const ShellCall& call : calls) {
    if (call.message != NIM_SETVERSION) {
      EXPECT_EQ(call.data.hIcon, icon);
    }
  }
  ASSERT_TRUE(IconAlive(icon)) << "the icon was destroyed after a prompt";

  ReleasePromptIcon();
  EXPECT_FALSE(IconAlive(icon)) << "the end of the run leaves the icon";
  ShowCredentialPrompt(window, name, ssid, 4, PROMPT_ENTER);
  ASSERT_EQ(calls.size(), 9u);
  EXPECT_NE(calls[6].data.hIcon, nullptr) << "the next run has no icon";
  EXPECT_TRUE(IconAlive(calls[6].data.hIcon));
}

TEST_F(NotifyIcon, PromptWithoutAnIconResourcePassesANullIcon) {
  AppInstance = GetModuleHandleW(nullptr);  // this test has no icons
  StartRecordingShellCalls();
  char name[132] = "";
  char ssid[33] = "hidden";
  ShowCredentialPrompt(window, name, ssid, 0, PROMPT_REENTER);
  const std::vector<ShellCall>& calls = RecordedShellCalls();
  ASSERT_EQ(calls.size(), 3u);
  ExpectIconAdd(calls[0], window, nullptr);
  ExpectVersion(calls[1], window, 4);
  ExpectBalloon(calls[2], window, nullptr, nullptr, L"", L"Click to re-enter credentials",
                L"Veskel Credential Helper: sign in to the network. Click or press Enter.");
}

TEST_F(NotifyIcon, DeletionAndNullBalloonTexts) {
  StartRecordingShellCalls();
  SetTrayIcon(window, NIM_DELETE, nullptr);
  const HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
  ShowBalloon(window, icon, nullptr, nullptr, nullptr, nullptr, 0);
  const std::vector<ShellCall>& calls = RecordedShellCalls();
  ASSERT_EQ(calls.size(), 2u) << "a deletion asks for no version";
  ExpectIdentity(calls[0], window);
  EXPECT_EQ(calls[0].message, static_cast<DWORD>(NIM_DELETE));
  EXPECT_EQ(calls[0].data.uFlags, 0x13u);
  EXPECT_EQ(calls[0].data.hIcon, nullptr);
  ExpectBalloon(calls[1], window, icon, nullptr, L"", L"", L"", BALLOON_ONLY);  // a null tip: no NIF_TIP
}

// A shell that knows only a shorter form of the structure refuses the larger sizes. Each call is
// seen as such a shell reads it, its first cbSize bytes only. The addition steps down one size
// at a time until one is taken (the largest the shell knows), and that size holds for the run's
// later calls; a refusal once a size was taken (the icon already there) is not retried, so a
// shell that takes 956 sees the calls it always saw. A shell that takes none leaves nothing
// learned: the next prompt starts from 956 again. After each addition taken the newest
// notification version is asked for: 4 only from a shell that took 956 (Vista's), falling back
// to 3; the tooltip shows under version 4 only with NIF_SHOWTIP. Only the 956-byte form carries
// the balloon's own large icon (hBalloonIcon, NIIF_LARGE_ICON); an older shell draws the icon's own.
TEST_F(NotifyIcon, OlderShellsGetTheLargestSizeAndVersionTheyTake) {
  struct Call {
    DWORD message, size;
    BOOL taken;
    UINT version;  // NIM_SETVERSION only
  };
  const DWORD add = NIM_ADD, modify = NIM_MODIFY, del = NIM_DELETE, version = NIM_SETVERSION;
  const struct {
    DWORD largest;
    UINT highestVersion;
    UINT balloonFlags;
    std::vector<Call> calls;  // two prompts, then the deletion
  } cases[] = {
      {956, 4, BALLOON_AND_SHOWN_TIP,
       {{add, 956, 1, 0}, {version, 956, 1, 4}, {modify, 956, 1, 0}, {add, 956, 0, 0}, {modify, 956, 1, 0},
        {del, 956, 1, 0}}},
      {956, 3, BALLOON_AND_TIP,
       {{add, 956, 1, 0}, {version, 956, 0, 4}, {version, 956, 1, 3}, {modify, 956, 1, 0}, {add, 956, 0, 0},
        {modify, 956, 1, 0}, {del, 956, 1, 0}}},
      {952, 3, BALLOON_AND_TIP,
       {{add, 956, 0, 0}, {add, 952, 1, 0}, {version, 952, 1, 3}, {modify, 952, 1, 0}, {add, 952, 0, 0},
        {modify, 952, 1, 0}, {del, 952, 1, 0}}},
      {936, 3, BALLOON_AND_TIP,
       {{add, 956, 0, 0}, {add, 952, 0, 0}, {add, 936, 1, 0}, {version, 936, 1, 3}, {modify, 936, 1, 0},
        {add, 936, 0, 0}, {modify, 936, 1, 0}, {del, 936, 1, 0}}},
      {0, 0, BALLOON_AND_TIP,
       {{add, 956, 0, 0}, {add, 952, 0, 0}, {add, 936, 0, 0}, {modify, 956, 0, 0}, {add, 956, 0, 0},
        {add, 952, 0, 0}, {add, 936, 0, 0}, {modify, 956, 0, 0}, {del, 956, 0, 0}}},
  };
  UseProgramIcons();
  char name[132] = "Office LAN";
  char ssid[33] = "corp";
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "a shell taking sizes up to " << c.largest << " and versions up to "
                                      << c.highestVersion);
    StartShellRefusingAbove(c.largest, c.highestVersion);
    ShowCredentialPrompt(window, name, ssid, 4, PROMPT_ENTER);
    ShowCredentialPrompt(window, name, ssid, 4, PROMPT_REENTER);
    SetTrayIcon(window, NIM_DELETE, nullptr);

    const std::vector<ShellCall>& calls = RecordedShellCalls();
    ASSERT_EQ(calls.size(), c.calls.size());
    const HICON icon = calls[0].data.hIcon;
    EXPECT_NE(icon, nullptr);
    int balloons = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "call " << i + 1);
      const Call& want = c.calls[i];
      EXPECT_EQ(calls[i].message, want.message);
      EXPECT_EQ(calls[i].taken, want.taken);
      if (want.message == add) {
        ExpectIconAdd(calls[i], window, icon, want.size);
      } else if (want.message == version) {
        ExpectVersion(calls[i], window, want.version, want.size);
      } else if (want.message == modify) {
        const bool first = balloons++ == 0;
        if (want.size == 956) {
          EXPECT_NE(calls[i].balloonIcon, nullptr);
        }
        ExpectBalloon(calls[i], window, icon, want.size == 956 ? calls[i].balloonIcon : nullptr, L"Office LAN",
                      first ? L"Click to enter credentials to connect to corp"
                            : L"Click to re-enter credentials to connect to corp",
                      OFFICE_TIP, c.balloonFlags, WITH_SOUND, want.size);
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
  EXPECT_TRUE(ShowBalloon(window, icon, icon, L"Office LAN", L"Click to enter credentials", OFFICE_TIP, 1));
  EXPECT_TRUE(SetTrayIcon(window, NIM_DELETE, nullptr));
}

}  // namespace
