// The tray window on the real Win32 glue: the window procedure's table (named events, lines,
// the foreground, quit, the session's end) for both forms of the icon's notifications, the
// shell's restart, and the single-instance test of the class registration.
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

// Drives a real tray window with sent messages and checks what its procedure leaves behind: named
// events, captured lines, a posted quit and recorded shell calls. SendMessageW to a window of the
// same thread returns only after the procedure has run, so results can be checked at once. The
// fixture creates the named events itself, in the worker's place, and they are manual-reset, so
// testing one does not clear it. AppInstance is shared with the program code, and a test that
// changes it must put it back before TearDown.
int IsSet(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// The foreground calls of an activation, through their seam: the window the "get" reports, and
// each window set, with whether the worker had been told (its event set) by then.
HWND reportedForeground;
HANDLE getIdentityEvent;
struct ForegroundSet {
  HWND window;
  int workerToldBefore;
};
std::vector<ForegroundSet> foregroundSets;
HWND WINAPI ReportForeground() { return reportedForeground; }
BOOL WINAPI RecordForeground(HWND window) {
  foregroundSets.push_back({window, IsSet(getIdentityEvent)});
  return TRUE;
}
const ForegroundCalls recordingForeground = {ReportForeground, RecordForeground};

// Takes the quit message if one was posted.
int TakeQuit() {
  MSG message;
  // Removes what it finds, so a second call tells whether another quit was posted.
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
    getIdentityEvent = getIdentity;
    reportedForeground = nullptr;  // no foreground window: an activation takes it
    foregroundSets.clear();
    SetForegroundCallsForTest(&recordingForeground);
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
    SetForegroundCallsForTest(nullptr);
    CloseHandle(getIdentity);
    CloseHandle(balloonHide);
  }

  LaunchState launch = {};
  HANDLE getIdentity = nullptr;
  HANDLE balloonHide = nullptr;
};

// Each notification in the form of a shell that was never asked for a version (the code alone
// in lParam, the icon's id in wParam, as the tools post them), and in version 4's (the code in
// lParam's low word, the icon's id in its high word, the anchor point in wParam). An activation
// (left button down, a balloon click, NIN_SELECT, NIN_KEYSELECT) takes the foreground for the
// tray window before it sets "DOT1X_GET_IDENTITY".
TEST_F(TrayWindow, IconNotificationsBecomeNamedEvents) {
  struct Case {
    LPARAM code;
    std::vector<std::wstring> lines;
    int getIdentitySet;
    int balloonHideSet;
  };
  const std::vector<std::wstring> leftButton = {L"Left button down", L"Notify show identity"};
  const Case cases[] = {
      {WM_LBUTTONDOWN, leftButton, 1, 0},
      {NIN_BALLOONUSERCLICK, {}, 1, 0},
      {NIN_SELECT, {}, 1, 0},
      {NIN_KEYSELECT, {}, 1, 0},
      {NIN_BALLOONHIDE, {}, 0, 1},
      {NIN_BALLOONTIMEOUT, {}, 0, 1},
      {WM_LBUTTONUP, {}, 0, 0},
      {WM_LBUTTONDBLCLK, {}, 0, 0},
      {WM_RBUTTONDOWN, {}, 0, 0},
      {WM_RBUTTONUP, {}, 0, 0},
      {WM_CONTEXTMENU, {}, 0, 0},
      {NIN_BALLOONSHOW, {}, 0, 0},
  };
  const struct {
    const char* what;
    WPARAM wParam;
    LPARAM highWord;
  } forms[] = {
      {"the code alone", TRAY_ICON_ID, 0},
      {"version 4", MAKEWPARAM(1010, 757), TRAY_ICON_ID},
  };
  for (const auto& form : forms) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << form.what << ", code 0x" << std::hex << c.code);
      DiagCaptureStart();
      ResetEvent(getIdentity);
      ResetEvent(balloonHide);
      foregroundSets.clear();
      const LPARAM lParam = MAKELPARAM(c.code, form.highWord);
      EXPECT_EQ(SendMessageW(launch.window, WM_TRAY_NOTIFY, form.wParam, lParam), 0);
      EXPECT_EQ(DiagCapturedLines(), c.lines);
      EXPECT_EQ(IsSet(getIdentity), c.getIdentitySet);
      EXPECT_EQ(IsSet(balloonHide), c.balloonHideSet);
      ASSERT_EQ(foregroundSets.size(), static_cast<size_t>(c.getIdentitySet)) << "the foreground taken";
      if (c.getIdentitySet) {
        EXPECT_EQ(foregroundSets[0].window, launch.window);
        EXPECT_FALSE(foregroundSets[0].workerToldBefore) << "taken after the worker was told";
      }
      EXPECT_FALSE(TakeQuit());
    }
  }
  // A high word that is neither 0 nor the icon's id: no notification of our icon.
  for (const LPARAM code : {WM_LBUTTONDOWN, NIN_KEYSELECT, NIN_BALLOONTIMEOUT}) {
    SCOPED_TRACE(::testing::Message() << "another id, code 0x" << std::hex << code);
    DiagCaptureStart();
    EXPECT_EQ(SendMessageW(launch.window, WM_TRAY_NOTIFY, TRAY_ICON_ID, MAKELPARAM(code, 1)), 0);
    EXPECT_TRUE(DiagCapturedLines().empty());
    EXPECT_FALSE(IsSet(getIdentity));
    EXPECT_FALSE(IsSet(balloonHide));
  }
  EXPECT_TRUE(foregroundSets.empty());
}

// The foreground is taken only from another process (or from no one): with a window of ours in
// front (the method's dialog of the first of two notifications that one press sends) it stays
// where it is, and the worker is still told, as for every activation.
TEST_F(TrayWindow, ActivationTakesTheForegroundOnlyFromAnotherProcess) {
  const HWND anotherProcesssWindow = GetDesktopWindow();  // the desktop's own process owns it
  DWORD owner = 0;
  ASSERT_NE(anotherProcesssWindow, nullptr);
  GetWindowThreadProcessId(anotherProcesssWindow, &owner);
  ASSERT_NE(owner, GetCurrentProcessId());
  const HWND dialogOfOurs = CreateWindowExW(0, L"STATIC", L"Network sign-in", WS_POPUP, 0, 0, 10, 10,
                                            nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(dialogOfOurs, nullptr);
  const struct {
    const char* what;
    HWND front;
    size_t taken;
  } cases[] = {
      {"no foreground window", nullptr, 1},
      {"another process's window", anotherProcesssWindow, 1},
      {"the tray window itself", launch.window, 0},
      {"another window of this process", dialogOfOurs, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetEvent(getIdentity);
    foregroundSets.clear();
    reportedForeground = c.front;
    EXPECT_EQ(SendMessageW(launch.window, WM_TRAY_NOTIFY, TRAY_ICON_ID, NIN_KEYSELECT), 0);
    EXPECT_EQ(foregroundSets.size(), c.taken);
    EXPECT_TRUE(IsSet(getIdentity));
  }
  DestroyWindow(dialogOfOurs);
}

TEST_F(TrayWindow, LeftButtonWithoutTheWorkersEventOnlyLogs) {
  // Closing the last handle removes the name, so the window procedure finds no event to open. The
  // placeholder under another name gives TearDown a valid handle to close.
  CloseHandle(getIdentity);
  getIdentity = CreateEventW(nullptr, TRUE, FALSE, L"VESKEL_TEST_PLACEHOLDER");
  EXPECT_EQ(SendMessageW(launch.window, WM_TRAY_NOTIFY, TRAY_ICON_ID, WM_LBUTTONDOWN), 0);
  EXPECT_EQ(DiagCapturedLines(), std::vector<std::wstring>{L"Left button down"});
}

TEST_F(TrayWindow, ShellRestartCountsAsHiddenBalloon) {
  const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  ASSERT_NE(taskbarCreated, 0u);
  TakeShellRestarted();  // Wine's desktop, starting, may have broadcast one of its own
  EXPECT_EQ(SendMessageW(launch.window, taskbarCreated, 0, 0), 0);
  EXPECT_TRUE(TakeShellRestarted()) << "noted for the worker, whose re-show then comes at once";
  EXPECT_FALSE(TakeShellRestarted()) << "taken once";
  EXPECT_TRUE(IsSet(balloonHide));
  EXPECT_FALSE(IsSet(getIdentity));
  EXPECT_TRUE(DiagCapturedLines().empty());
}

TEST_F(TrayWindow, MenuCommandsByLowWord) {
  struct Case {
    WPARAM wParam;
    int quits;
  };
  // The high word must not matter: MAKEWPARAM(IDM_EXIT, 1), as an accelerator would send it, quits
  // just like the plain IDM_EXIT.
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
  // The message is posted during creation and still waits in the queue, as nothing has pumped it
  // yet.
  EXPECT_TRUE(PeekMessageW(&message, launch.window, WM_TRAY_STARTED, WM_TRAY_STARTED, PM_REMOVE));
  EXPECT_EQ(DispatchMessageW(&message), 0);
  EXPECT_FALSE(IsWindowVisible(launch.window));

  // The worker's WM_DESTROY is a message, not a destruction: the window stays.
  EXPECT_EQ(SendMessageW(launch.window, WM_DESTROY, 0, 0), 0);
  EXPECT_TRUE(TakeQuit());
  EXPECT_TRUE(IsWindow(launch.window));
  // The recorder has run since before the window was created, so a count of one also shows that
  // neither creation nor WM_TRAY_STARTED called the shell.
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
    // The window's class stays the same in both cases, so the title alone decides whether it
    // counts as a running instance.
    ASSERT_TRUE(SetWindowTextW(launch.window, c.runningTitle));
    AppInstance = otherModule;
    LaunchState second = {};
    EXPECT_EQ(RegisterTrayClass(&second), c.registers);
    // Only a successful registration leaves a class to remove under the other module.
    if (c.registers) UnregisterClassW(TRAY_CLASS_NAME, otherModule);
    // TearDown unregisters the fixture's class by this handle.
    AppInstance = GetModuleHandleW(nullptr);
  }
}

}  // namespace
