// Start-up and shutdown steps on the real Win32 glue: the start-up title comparison, the
// suspended worker and its start record, the release, and the shutdown wait that must keep
// serving a worker's sent message.
#include <gtest/gtest.h>
#include <windows.h>

#include <wctype.h>

#include <string>
#include <utility>
#include <vector>

#include "common/heap.h"
#include "main/app_globals.h"
#include "main/launch_state.h"
#include "product.h"
#include "worker/worker_loop.h"

namespace {

TEST(LaunchTitle, OnlyTheExactProductNameCounts) {
  const std::wstring name = PRODUCT_DISPLAY_NAME;
  std::wstring upper = name;
  for (wchar_t& unit : upper) unit = static_cast<wchar_t>(towupper(unit));
  ASSERT_NE(upper, name);
  struct Case {
    std::wstring title;
    BOOL matches;
  };
  const Case cases[] = {
      {name, TRUE},
      {upper, FALSE},
      {name + L" ", FALSE},
      {L" " + name, FALSE},
      {name.substr(0, name.size() - 1), FALSE},
      {std::wstring(), FALSE},
      {L"VeskelTray.exe", FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case #" << (&c - cases));
    EXPECT_EQ(TitleMatchesProduct(c.title.c_str()), c.matches);
  }
  EXPECT_FALSE(TitleMatchesProduct(nullptr));
  // This test program was not started with the product's title.
  EXPECT_FALSE(IsLaunchedByService());
}

class StartAndRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    AppQuitEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(AppQuitEvent, nullptr);
    launch.window = reinterpret_cast<HWND>(0x1234);
  }
  void TearDown() override {
    HeapFailNth(0);
    ReleaseLaunchState(&launch);
  }
  LaunchState launch = {};
};

TEST_F(StartAndRelease, WorkerIsCreatedSuspendedWithItsStartRecord) {
  ASSERT_TRUE(StartWorker(&launch));
  ASSERT_NE(launch.workerThread, nullptr);
  EXPECT_EQ(launch.quitEvent, AppQuitEvent);
  ASSERT_NE(launch.startParams, nullptr);
  EXPECT_EQ(launch.startParams->quitEvent, AppQuitEvent);
  EXPECT_EQ(launch.startParams->window, launch.window);
  EXPECT_EQ(launch.startParams->peapTable, &launch.peapTable);
  EXPECT_EQ(launch.startParams->tlsTable, &launch.tlsTable);
  // Suspended once, never resumed: it has not run.
  EXPECT_EQ(SuspendThread(launch.workerThread), 1u);
  EXPECT_EQ(WaitForSingleObject(launch.workerThread, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // Let it run into a quit that is already set (TerminateThread on a thread that never ran
  // crashes Wine's loader now and then): it ends at its first wait, with exit code 0.
  ASSERT_TRUE(SetEvent(AppQuitEvent));
  ResumeThread(launch.workerThread);
  ResumeThread(launch.workerThread);
  ASSERT_EQ(WaitForSingleObject(launch.workerThread, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD exitCode = 1;
  EXPECT_TRUE(GetExitCodeThread(launch.workerThread, &exitCode));
  EXPECT_EQ(exitCode, 0u);

  EXPECT_TRUE(ReleaseLaunchState(&launch));
  EXPECT_EQ(launch.startParams, nullptr);
  EXPECT_EQ(launch.workerThread, nullptr);
  EXPECT_EQ(AppQuitEvent, nullptr);
  EXPECT_TRUE(ReleaseLaunchState(&launch)) << "a second release finds nothing to free";
}

TEST_F(StartAndRelease, NoStartRecordMeansNoThread) {
  HeapFailNth(1);
  EXPECT_FALSE(StartWorker(&launch));
  EXPECT_EQ(launch.workerThread, nullptr);
  EXPECT_EQ(launch.startParams, nullptr);
}

// The shutdown wait: a worker that sends to the window just as the loop has ended.
LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) {
    *reinterpret_cast<LONG*>(GetWindowLongPtrW(window, GWLP_USERDATA)) += 1;
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

DWORD WINAPI SendThenEnd(LPVOID window) {
  Sleep(50);
  SendMessageW(static_cast<HWND>(window), WM_USER, 0, 0);
  return 0;
}

TEST(ShutdownWait, ServesTheWorkersSentMessageUntilItEnds) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = CountingProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"VeskelShutdownWaitTest";
  ASSERT_NE(RegisterClassW(&windowClass), 0);
  HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 1, 1, nullptr,
                                nullptr, windowClass.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  LONG served = 0;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&served));
  PostMessageW(window, WM_USER + 1, 0, 0);  // posted messages stay unread

  HANDLE worker = CreateThread(nullptr, 0, SendThenEnd, window, 0, nullptr);
  ASSERT_NE(worker, nullptr);
  WaitForWorker(worker);  // would never return if it did not serve the sent message
  EXPECT_EQ(WaitForSingleObject(worker, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(served, 1);
  MSG message;
  EXPECT_TRUE(PeekMessageW(&message, window, WM_USER + 1, WM_USER + 1, PM_REMOVE));

  CloseHandle(worker);
  DestroyWindow(window);
  UnregisterClassW(windowClass.lpszClassName, windowClass.hInstance);
}

// What the start-up asks of the heap, through its seam: the terminate-on-corruption class
// (HeapEnableTerminationOnCorruption, 1 in the platform's documentation) for the process's
// heaps (no handle), with no information block; and the system's own call takes it.
struct HeapRequest {
  HANDLE heap;
  int informationClass;
  PVOID information;
  SIZE_T length;
};
std::vector<HeapRequest> heapRequests;
BOOL WINAPI RecordHeapRequest(HANDLE heap, HEAP_INFORMATION_CLASS informationClass, PVOID information, SIZE_T length) {
  heapRequests.push_back({heap, static_cast<int>(informationClass), information, length});
  return TRUE;
}

TEST(HeapHardening, TerminationOnCorruptionIsAskedForAndTaken) {
  heapRequests.clear();
  LaunchSetHeapSetInformationForTest(RecordHeapRequest);
  EXPECT_TRUE(EnableHeapTerminationOnCorruption());
  LaunchSetHeapSetInformationForTest(nullptr);
  ASSERT_EQ(heapRequests.size(), 1u);
  EXPECT_EQ(heapRequests[0].heap, nullptr);
  EXPECT_EQ(heapRequests[0].informationClass, 1);
  EXPECT_EQ(heapRequests[0].information, nullptr);
  EXPECT_EQ(heapRequests[0].length, 0u);
  EXPECT_TRUE(EnableHeapTerminationOnCorruption()) << "the system refused the request";
}

// How often the shutdown wait's own wait returned, through its seam.
LONG waitsReturned;
DWORD WINAPI CountingWait(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD mask) {
  const DWORD result = MsgWaitForMultipleObjects(count, handles, waitAll, milliseconds, mask);
  InterlockedIncrement(&waitsReturned);
  return result;
}

DWORD WINAPI EndAfter300ms(LPVOID) {
  Sleep(300);
  return 0;
}

// Posted messages stay in the queue while the wait runs, and must not wake it: it sleeps
// until the worker ends (one return; a wait that wakes for them returns over and over).
TEST(ShutdownWait, SleepsWhilePostedMessagesWait) {
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // this thread's queue
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER + 2, 0, 0));
  waitsReturned = 0;
  ShutdownSetWaitFunction(CountingWait);
  HANDLE worker = CreateThread(nullptr, 0, EndAfter300ms, nullptr, 0, nullptr);
  ASSERT_NE(worker, nullptr);
  WaitForWorker(worker);
  ShutdownSetWaitFunction(nullptr);
  CloseHandle(worker);
  EXPECT_LE(waitsReturned, 2);
  EXPECT_TRUE(PeekMessageW(&message, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE)) << "the posted message is gone";
}

// The pauses the shutdown wait asked for, through its seam.
std::vector<std::pair<DWORD, BOOL>> pauses;
DWORD WINAPI EndAtOnce(LPVOID) { return 0; }
DWORD WINAPI RecordPause(DWORD milliseconds, BOOL alertable) {
  pauses.push_back({milliseconds, alertable});
  return 0;
}

TEST(ShutdownWait, FailedWaitReturnsAfterAPause) {
  pauses.clear();
  ShutdownSetPauseFunction(RecordPause);
  WaitForWorker(nullptr);  // no thread to wait for: the wait fails
  ShutdownSetPauseFunction(nullptr);
  ASSERT_EQ(pauses.size(), 1u);
  EXPECT_EQ(pauses[0].first, 500u);
  EXPECT_TRUE(pauses[0].second) << "the pause is alertable";

  // A wait that succeeds makes no pause.
  pauses.clear();
  ShutdownSetPauseFunction(RecordPause);
  HANDLE ended = CreateThread(nullptr, 0, EndAtOnce, nullptr, 0, nullptr);
  ASSERT_NE(ended, nullptr);
  WaitForWorker(ended);
  ShutdownSetPauseFunction(nullptr);
  CloseHandle(ended);
  EXPECT_TRUE(pauses.empty());
}

}  // namespace
