// The stand-in's interactive dialogs, driven from outside as the demo drives them: found by
// title, owned by the window the program passes, brought forward by the program's hook, and
// answered with the user name and a digest in place of the password.
#include <gtest/gtest.h>

#include <string>

#include "common/heap.h"
#include "eap/credential.h"
#include "eap/eap_method.h"
#include "main/launch_state.h"
#include "support/standin_library.h"

namespace {

// Passes the call's input to WorkerMain and its outcome back. RunWith starts outcome at -1, so a
// call that has not returned cannot pass for the 0 or 1 the tests expect.
struct Worker {
  PendingRequest* request;
  bool interactiveUi;
  int outcome;
};

DWORD WINAPI WorkerMain(void* parameter) {
  Worker* worker = static_cast<Worker*>(parameter);
  // The hook covers only the thread it names, so it has to be set here, on the thread that makes
  // the call, and before the call blocks in its dialog.
  HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROCRET, DialogForegroundHook, nullptr, GetCurrentThreadId());
  worker->outcome = worker->interactiveUi ? RunInteractiveUi(worker->request) : CollectIdentity(worker->request);
  UnhookWindowsHookEx(hook);
  return 0;
}

// Empties the test thread's queue without blocking. The owner window belongs to this thread while
// the dialog runs on the worker, so messages sent to the owner are only handled when this thread
// looks for messages; without that the worker could hang.
void Pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

// Waits (pumping the owner's queue) for the stand-in's dialog with `title`.
HWND WaitForDialog(const wchar_t* title) {
  // 500 tries with 20 ms sleeps give the dialog about ten seconds to appear.
  for (int i = 0; i < 500; ++i) {
    HWND dialog = FindWindowW(L"#32770", title);
    // #32770 is the system's window class for dialogs. The window exists before it is shown, so a
    // hidden one is not accepted yet.
    if (dialog != nullptr && IsWindowVisible(dialog)) return dialog;
    Pump();
    Sleep(20);
  }
  return nullptr;
}

// With one handle, WAIT_OBJECT_0 + 1 means that messages arrived: they are pumped and the wait
// starts anew. The thread's end, or ten seconds without new input, leaves the loop.
void WaitForWorker(HANDLE thread) {
  while (MsgWaitForMultipleObjects(1, &thread, FALSE, 10000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) Pump();
}

class StandinDialog : public ::testing::Test {
 protected:
  LaunchState launch = {};
  PendingRequest request = {};
  HWND owner = nullptr;

  void SetUp() override {
    ASSERT_TRUE(StandinUse(STANDIN_FILE_DEFAULT));
    StandinSet(STANDIN_ENV_MODE, nullptr);  // the dialogs, not the script
    ASSERT_EQ(LoadEapMethods(&launch), 1);
    owner = CreateWindowExW(0, L"STATIC", L"Veskel", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    request.window = owner;
    request.methodTable = &launch.tlsTable;
    strcpy(request.header.connectionName, "Office LAN");
    // Both input blocks come from HeapAllocZeroed because TearDown hands them to HeapRelease.
    // Their sizes go into the header separately and must match the allocations.
    request.connData = static_cast<BYTE*>(HeapAllocZeroed(4));
    SetLe32(&request.header.connDataSize, 4);
    request.uiData = static_cast<BYTE*>(HeapAllocZeroed(7));
    SetLe32(&request.header.uiDataSize, 7);
  }

  void TearDown() override {
    HeapRelease(request.connData);
    HeapRelease(request.uiData);
    HeapRelease(request.userDataOut);
    HeapRelease(request.identity);
    HeapRelease(request.uiDataOut);
    DestroyWindow(owner);
    UnloadEapMethod(&launch.peapTable);
    UnloadEapMethod(&launch.tlsTable);
    // Read after both tables are unloaded and before StandinRelease. One Detach is expected
    // although two tables were loaded.
    const std::vector<std::string> detach = StandinJournalEvents("Detach");
    StandinRelease();
    EXPECT_EQ(detach, std::vector<std::string>{"Detach outstanding=0"});
  }

  // Runs the call on a worker thread, lets `answer` act on the dialog, and returns the outcome.
  template <typename Answer>
  int RunWith(bool interactiveUi, const wchar_t* title, Answer answer) {
    Worker worker = {&request, interactiveUi, -1};
    // The call does not return until its dialog is answered, so it needs a thread of its own while
    // this one plays the user.
    HANDLE thread = CreateThread(nullptr, 0, WorkerMain, &worker, 0, nullptr);
    HWND dialog = WaitForDialog(title);
    EXPECT_NE(dialog, nullptr) << "no dialog titled as expected";
    if (dialog != nullptr) {
      EXPECT_EQ(GetWindow(dialog, GW_OWNER), owner);
      // Checks what DialogForegroundHook did, before the answer can close the dialog.
      EXPECT_EQ(GetForegroundWindow(), dialog);
      answer(dialog);
    }
    WaitForWorker(thread);
    CloseHandle(thread);
    return worker.outcome;
  }
};

TEST_F(StandinDialog, SignInGivesTheUserNameAndADigestNeverThePassword) {
  // The empty wide literal joins with the title macro to make the whole title wide.
  int outcome = RunWith(false, L"" STANDIN_SIGNIN_TITLE, [](HWND dialog) {
    WCHAR prompt[200] = {};
    GetDlgItemTextW(dialog, IDC_STANDIN_PROMPT, prompt, 200);
    EXPECT_NE(std::wstring(prompt).find(L"\"Office LAN\""), std::wstring::npos);
    SetDlgItemTextW(dialog, IDC_STANDIN_USER, L"alice");
    SetDlgItemTextW(dialog, IDC_STANDIN_PASSWORD, L"s3cret");
    // Posted rather than sent, so the dialog closes on its own thread while this one goes on to
    // pump. A wParam of just IDOK has a zero high word, as a button click does.
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(outcome, 1);
  EXPECT_EQ(std::wstring(request.identity, request.identityLength), L"alice");
  // An 8-byte head, five UTF-16 units of "alice" (10 bytes) and a 32-byte SHA-256 digest, 50 in
  // all. The head's 0a 00 is that 10 in little-endian order.
  ASSERT_EQ(request.userDataOutSize, 8u + 10u + 32u);
  EXPECT_EQ(memcmp(request.userDataOut, "VSKU\x01\x00\x0a\x00", 8), 0);
  EXPECT_EQ(memcmp(request.userDataOut + 8, L"alice", 10), 0);
  // SHA-256 of "alice", a zero unit and "s3cret" as UTF-16LE, worked out apart from the stand-in.
  const unsigned char digest[32] = {0x53, 0x98, 0xcc, 0xd4, 0xae, 0xc6, 0x83, 0x4d, 0x89, 0x80, 0xe9,
                                    0x4e, 0x7c, 0x6c, 0x8d, 0xb6, 0xbf, 0x06, 0xfd, 0x10, 0x2d, 0xa5,
                                    0x17, 0x65, 0xa0, 0xe7, 0x41, 0x5a, 0xb6, 0x3f, 0xd5, 0x72};
  EXPECT_EQ(memcmp(request.userDataOut + 18, digest, 32), 0);
  std::string blob(reinterpret_cast<const char*>(request.userDataOut), request.userDataOutSize);
  // Looks for the password both as UTF-16LE, six units or 12 bytes, and as plain bytes below.
  EXPECT_EQ(blob.find(std::string(reinterpret_cast<const char*>(L"s3cret"), 12)), std::string::npos);
  EXPECT_EQ(blob.find("s3cret"), std::string::npos);
}

TEST_F(StandinDialog, CancelledSignInIsAnError) {
  int outcome = RunWith(false, L"" STANDIN_SIGNIN_TITLE,
                        [](HWND dialog) { PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); });
  EXPECT_EQ(outcome, 0);
  // 1223 is ERROR_CANCELLED.
  EXPECT_EQ(JournalField(StandinJournalEvents("GetIdentity").at(0), "result"), "1223");
}

TEST_F(StandinDialog, ConfirmGivesATaggedOutputAndCancelAnError) {
  int outcome = RunWith(true, L"" STANDIN_CONFIRM_TITLE,
                        [](HWND dialog) { PostMessageW(dialog, WM_COMMAND, IDOK, 0); });
  EXPECT_EQ(outcome, 1);
  ASSERT_EQ(request.uiDataOutSize, 12u);
  // The last four bytes are 7 in little-endian order, the same number SetUp stored as uiDataSize.
  EXPECT_EQ(memcmp(request.uiDataOut, "VSKC\x01\x00\x00\x00\x07\x00\x00\x00", 12), 0);

  outcome = RunWith(true, L"" STANDIN_CONFIRM_TITLE,
                    [](HWND dialog) { PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); });
  EXPECT_EQ(outcome, 0);
  // Index 1 is the cancelled call; the confirmed one above wrote entry 0.
  EXPECT_EQ(JournalField(StandinJournalEvents("InvokeInteractiveUI").at(1), "result"), "1223");
}

}  // namespace
