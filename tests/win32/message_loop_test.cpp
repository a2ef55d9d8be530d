// The main thread's message loop on the real tray window and its procedure: it ends on the
// worker's run-over event, however much is sent or posted to the window meanwhile, destroys
// the window then (the icon goes with it) and sets the quit event; on Exit it ends too and
// leaves the window to the clean-up.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include "main/app_globals.h"
#include "main/launch_state.h"
#include "resource.h"
#include "support/client_child.h"
#include "support/shell_calls.h"
#include "tray/notify_icon.h"
#include "tray/tray_window.h"

namespace {

int IsSet(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// Drops what is left in this thread's queue (a quit message a run's end posted, among others).
void DropMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// A sender of another thread: posts, sends without waiting or sends with a time-out to the
// window, as fast as it can, until told to stop or its time is up.
enum SendKind { POST, SEND_NOTIFY, SEND_TIMEOUT };
struct Sender {
  SendKind kind;
  HWND window;
  volatile LONG* stop;
  HANDLE thread;
};

DWORD WINAPI SendAway(void* parameter) {
  Sender* sender = static_cast<Sender*>(parameter);
  const DWORD kLongestMs = 8000;
  for (const DWORD start = GetTickCount(); !*sender->stop && GetTickCount() - start < kLongestMs;) {
    // An icon notification the window ignores: a mouse move over the icon.
    if (sender->kind == POST) {
      PostMessageW(sender->window, WM_TRAY_NOTIFY, 0, WM_MOUSEMOVE);
    } else if (sender->kind == SEND_NOTIFY) {
      SendNotifyMessageW(sender->window, WM_TRAY_NOTIFY, 0, WM_MOUSEMOVE);
    } else {
      DWORD_PTR result = 0;
      SendMessageTimeoutW(sender->window, WM_TRAY_NOTIFY, 0, WM_MOUSEMOVE, SMTO_NORMAL, 1000, &result);
    }
  }
  return 0;
}

class MessageLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    AppInstance = GetModuleHandleW(nullptr);
    StartRecordingShellCalls();
    TrayLoopEnded = FALSE;
    ASSERT_TRUE(RegisterTrayClass(&launch));
    ASSERT_TRUE(CreateTrayWindow(&launch));
    launch.quitEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    AppRunOverEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    launch.runOverEvent = AppRunOverEvent;
    ASSERT_NE(launch.quitEvent, nullptr);
    ASSERT_NE(AppRunOverEvent, nullptr);
  }

  void TearDown() override {
    if (launch.window != nullptr && IsWindow(launch.window)) DestroyWindow(launch.window);
    UnregisterClassW(TRAY_CLASS_NAME, AppInstance);
    DropMessages();
    TrayLoopEnded = FALSE;
    CloseHandle(launch.quitEvent);
    CloseHandle(AppRunOverEvent);
    AppRunOverEvent = nullptr;
    StopRecordingShellCalls();
  }

  int IconRemoved() {
    for (const ShellCall& call : RecordedShellCalls()) {
      if (call.message == NIM_DELETE) return 1;
    }
    return 0;
  }

  LaunchState launch = {};
};

// The run-over event set 300 ms after the loop began, while others post and send to the window
// from other threads (four sending without waiting, one with a time-out) for up to 8 s: the
// loop ends soon after the event, not when they stop. The bound is the event's own time plus
// slack for a loaded machine; a loop that serves them to the end runs for their 8 s or longer.
TEST_F(MessageLoop, EndsAtTheRunsEndWhateverIsSentOrPosted) {
  struct Case {
    const char* what;
    int posters;
    int notifySenders;
    int timeoutSenders;
  };
  const Case cases[] = {
      {"nothing else", 0, 0, 0},
      {"a posted flood", 2, 0, 0},
      {"sent floods", 0, 4, 1},
      {"sent and posted floods", 2, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (launch.window == nullptr) {
      // The case before destroyed it: a new run, without the quit message its end posted.
      DropMessages();
      TrayLoopEnded = FALSE;
      ResetEvent(AppRunOverEvent);
      ResetEvent(launch.quitEvent);
      ASSERT_TRUE(CreateTrayWindow(&launch));
      StartRecordingShellCalls();
    }
    volatile LONG stop = 0;
    Sender senders[8];
    int count = 0;
    for (int i = 0; i < c.posters; ++i) senders[count++] = {POST, launch.window, &stop, nullptr};
    for (int i = 0; i < c.notifySenders; ++i) senders[count++] = {SEND_NOTIFY, launch.window, &stop, nullptr};
    for (int i = 0; i < c.timeoutSenders; ++i) senders[count++] = {SEND_TIMEOUT, launch.window, &stop, nullptr};
    for (int i = 0; i < count; ++i) {
      senders[i].thread = CreateThread(nullptr, 0, SendAway, &senders[i], 0, nullptr);
      ASSERT_NE(senders[i].thread, nullptr);
    }
    HANDLE setter = SetEventLater(AppRunOverEvent, 300);
    ASSERT_NE(setter, nullptr);
    const DWORD start = GetTickCount();
    const HWND window = launch.window;
    RunMessageLoop(&launch);
    const DWORD took = GetTickCount() - start;
    InterlockedExchange(&stop, 1);
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(WaitForSingleObject(senders[i].thread, 15000), static_cast<DWORD>(WAIT_OBJECT_0));
      CloseHandle(senders[i].thread);
    }
    WaitForSingleObject(setter, 5000);
    CloseHandle(setter);
    EXPECT_LE(took, 300u + 3000u);
    EXPECT_TRUE(IsSet(launch.quitEvent));
    EXPECT_FALSE(IsWindow(window)) << "the window outlived the run";
    EXPECT_EQ(launch.window, nullptr);
    EXPECT_TRUE(IconRemoved());
  }
}

// Exit ends the loop and sets the quit event; the run is not over, so the window and its icon
// stay for the clean-up after the worker has ended (it may still own a dialog of the window).
TEST_F(MessageLoop, ExitEndsItAndLeavesTheWindow) {
  PostMessageW(launch.window, WM_COMMAND, IDM_EXIT, 0);
  RunMessageLoop(&launch);
  EXPECT_TRUE(IsSet(launch.quitEvent));
  EXPECT_TRUE(IsWindow(launch.window));
  EXPECT_FALSE(IconRemoved());
}

// The worker's posted WM_DESTROY, when the loop sees it before the event: the loop ends there,
// and the window goes all the same once the event is set.
TEST_F(MessageLoop, TheWorkersPostedDestroyEndsIt) {
  PostMessageW(launch.window, WM_DESTROY, 0, 0);
  RunMessageLoop(&launch);
  EXPECT_TRUE(IsSet(launch.quitEvent));
  EXPECT_TRUE(IconRemoved());
  EXPECT_TRUE(IsWindow(launch.window));
  // A message that reaches the window once the run is over destroys it.
  const HWND window = launch.window;
  SetEvent(AppRunOverEvent);
  SendMessageW(window, WM_TRAY_NOTIFY, 0, WM_MOUSEMOVE);
  EXPECT_FALSE(IsWindow(window));
}

}  // namespace
