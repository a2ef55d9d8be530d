// The tray window on the real Win32 glue: the window procedure's table (named events, lines,
// quit, the session's end), the shell's restart, and the single-instance test of the class
// registration.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "main/app_globals.h"
#include "main/launch_state.h"
#include "resource.h"
#include "support/diag_capture.h"
#include "support/shell_calls.h"
#include "tray/notify_icon.h"
#include "tray/tray_window.h"
#include "worker/event_names.h"

namespace {

int IsSet(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// Takes the quit message if one was posted.
int TakeQuit() {
  MSG message;
  return PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
}

class TrayWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    AppInstance = GetModuleHandleW(nullptr);
    getIdentity = CreateEventW(nullptr, TRUE, FALSE, EVENT_GET_IDENTITY);
    balloonHide = CreateEventW(nullptr, TRUE, FALSE, EVENT_BALLOON_HIDE);
    ASSERT_NE(getIdentity, nullptr);
    ASSERT_NE(balloonHide, nullptr);
    StartRecordingShellCalls();
    ASSERT_TRUE(RegisterTrayClass(&launch));
    ASSERT_TRUE(CreateTrayWindow(&launch));
    ASSERT_NE(launch.window, nullptr);
    DiagCaptureStart();
  }

  void TearDown() override {
    DiagCaptureStop();
    if (launch.window != nullptr) DestroyWindow(launch.window);
    UnregisterClassW(TRAY_CLASS_NAME, AppInstance);
    while (TakeQuit()) {
    }
    StopRecordingShellCalls();
    CloseHandle(getIdentity);
    CloseHandle(balloonHide);
  }

  LaunchState launch = {};
  HANDLE getIdentity = nullptr;
  HANDLE balloonHide = nullptr;
};

TEST_F(TrayWindow, IconNotificationsBecomeNamedEvents) {
  struct Case {
    LPARAM lParam;
    std::vector<std::wstring> lines;
    int getIdentitySet;
    int balloonHideSet;
  };
  const Case cases[] = {
      {WM_LBUTTONDOWN, {L"Left button down", L"Notify show identity"}, 1, 0},
      {NIN_BALLOONUSERCLICK, {}, 1, 0},
      {NIN_BALLOONHIDE, {}, 0, 1},
      {NIN_BALLOONTIMEOUT, {}, 0, 1},
      {WM_LBUTTONUP, {}, 0, 0},
      {WM_LBUTTONDBLCLK, {}, 0, 0},
      {WM_RBUTTONDOWN, {}, 0, 0},
      {NIN_BALLOONSHOW, {}, 0, 0},
      // The whole lParam is the code: anything in its high word makes it another code.
      {MAKELPARAM(WM_LBUTTONDOWN, 1), {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lParam);
    DiagCaptureStart();
    ResetEvent(getIdentity);
    ResetEvent(balloonHide);
    EXPECT_EQ(SendMessageW(launch.window, WM_TRAY_NOTIFY, TRAY_ICON_ID, c.lParam), 0);
    EXPECT_EQ(DiagCapturedLines(), c.lines);
    EXPECT_EQ(IsSet(getIdentity), c.getIdentitySet);
    EXPECT_EQ(IsSet(balloonHide), c.balloonHideSet);
    EXPECT_FALSE(TakeQuit());
  }
}

TEST_F(TrayWindow, LeftButtonWithoutTheWorkersEventOnlyLogs) {
  CloseHandle(getIdentity);
  getIdentity = CreateEventW(nullptr, TRUE, FALSE, L"VESKEL_TEST_PLACEHOLDER");
  EXPECT_EQ(SendMessageW(launch.window, WM_TRAY_NOTIFY, TRAY_ICON_ID, WM_LBUTTONDOWN), 0);
  EXPECT_EQ(DiagCapturedLines(), std::vector<std::wstring>{L"Left button down"});
}

TEST_F(TrayWindow, ShellRestartCountsAsHiddenBalloon) {
  const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  ASSERT_NE(taskbarCreated, 0u);
  EXPECT_EQ(SendMessageW(launch.window, taskbarCreated, 0, 0), 0);
  EXPECT_TRUE(IsSet(balloonHide));
  EXPECT_FALSE(IsSet(getIdentity));
  EXPECT_TRUE(DiagCapturedLines().empty());
}

TEST_F(TrayWindow, MenuCommandsByLowWord) {
  struct Case {
    WPARAM wParam;
    int quits;
  };
  const Case cases[] = {
      {IDM_EXIT, 1},
      {MAKEWPARAM(IDM_EXIT, 1), 1},
      {IDM_REAUTHENTICATE, 0},
      {MAKEWPARAM(IDM_REAUTHENTICATE, 0xFFFF), 0},
      {IDM_SUPPLICANT_SETTINGS, 0},
      {MAKEWPARAM(IDM_SUPPLICANT_SETTINGS, 1), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wParam);
    EXPECT_EQ(SendMessageW(launch.window, WM_COMMAND, c.wParam, 0), 0);
    EXPECT_EQ(TakeQuit(), c.quits);
    EXPECT_FALSE(IsSet(getIdentity));
    EXPECT_FALSE(IsSet(balloonHide));
  }
  EXPECT_TRUE(RecordedShellCalls().empty()) << "the exit command leaves the icon to the clean-up";
}

// Windows' questions before a log-off, a shutdown or Restart Manager's close (ENDSESSION_CLOSEAPP
// in lParam): always yes; the end itself sets the worker's quit at once and ends the loop, while
// an end another program called off changes nothing.
TEST_F(TrayWindow, SessionEndIsAgreedToAndEndsTheRunAtOnce) {
  AppQuitEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(AppQuitEvent, nullptr);
  struct Case {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result;
    int ends;
  };
  const Case cases[] = {
      {WM_QUERYENDSESSION, 0, 0, TRUE, 0},
      {WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, TRUE, 0},
      {WM_QUERYENDSESSION, 0, static_cast<LPARAM>(ENDSESSION_LOGOFF), TRUE, 0},
      {WM_ENDSESSION, FALSE, 0, 0, 0},
      {WM_ENDSESSION, FALSE, ENDSESSION_CLOSEAPP, 0, 0},
      {WM_ENDSESSION, TRUE, 0, 0, 1},
      {WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, 0, 1},
      {WM_ENDSESSION, TRUE, static_cast<LPARAM>(ENDSESSION_LOGOFF), 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "message 0x" << std::hex << c.message << " wParam " << c.wParam
                                    << " lParam 0x" << c.lParam);
    ResetEvent(AppQuitEvent);
    TrayLoopEnded = FALSE;
    EXPECT_EQ(SendMessageW(launch.window, c.message, c.wParam, c.lParam), c.result);
    EXPECT_EQ(IsSet(AppQuitEvent), c.ends);
    EXPECT_EQ(TrayLoopEnded, c.ends);
    EXPECT_EQ(TakeQuit(), c.ends);
    EXPECT_FALSE(IsSet(getIdentity)) << "the end never stands for a click";
  }
  EXPECT_TRUE(RecordedShellCalls().empty()) << "the icon is left to the clean-up, as on Exit";
  TrayLoopEnded = FALSE;
  CloseHandle(AppQuitEvent);
  AppQuitEvent = nullptr;
}

TEST_F(TrayWindow, CreationPostsStartedAndDestroyRemovesIconAndQuits) {
  MSG message;
  EXPECT_TRUE(PeekMessageW(&message, launch.window, WM_TRAY_STARTED, WM_TRAY_STARTED, PM_REMOVE));
  EXPECT_EQ(DispatchMessageW(&message), 0);
  EXPECT_FALSE(IsWindowVisible(launch.window));

  // The worker's WM_DESTROY is a message, not a destruction: the window stays.
  EXPECT_EQ(SendMessageW(launch.window, WM_DESTROY, 0, 0), 0);
  EXPECT_TRUE(TakeQuit());
  EXPECT_TRUE(IsWindow(launch.window));
  ASSERT_EQ(RecordedShellCalls().size(), 1u);
  const ShellCall& call = RecordedShellCalls()[0];
  EXPECT_EQ(call.message, static_cast<DWORD>(NIM_DELETE));
  EXPECT_EQ(call.data.hWnd, launch.window);
  EXPECT_EQ(call.data.uID, static_cast<UINT>(TRAY_ICON_ID));
  EXPECT_EQ(call.data.hIcon, nullptr);
}

TEST_F(TrayWindow, RegistrationRefusedWhileAnInstanceWindowExists) {
  // Another module's class of the same name, so that only the window test can refuse.
  const HMODULE otherModule = GetModuleHandleW(L"kernel32.dll");
  ASSERT_NE(otherModule, nullptr);
  struct Case {
    const wchar_t* runningTitle;
    BOOL registers;
  };
  const Case cases[] = {
      {TRAY_WINDOW_TITLE, FALSE},
      {L"Veskel (other)", TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "running window #" << (&c - cases));
    ASSERT_TRUE(SetWindowTextW(launch.window, c.runningTitle));
    AppInstance = otherModule;
    LaunchState second = {};
    EXPECT_EQ(RegisterTrayClass(&second), c.registers);
    if (c.registers) UnregisterClassW(TRAY_CLASS_NAME, otherModule);
    AppInstance = GetModuleHandleW(nullptr);
  }
}

}  // namespace
