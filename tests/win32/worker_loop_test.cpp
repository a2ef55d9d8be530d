// The worker thread on the real Win32 glue with a real pipe client: the click and its one
// reply (also with the click repeated after it, and with a request that comes after it),
// precedence of the quit slot, a worker that ends on its own (also when listening fails or one
// of its events cannot be made), pipe events set from outside, the idle period the wait asks
// for, the idle handler's expiry and re-show (directly, and once each through the loop), the
// quiet re-shows over a whole request with the shell's balloon notifications, and the end of a
// run with nothing pending, on a clock that the wait moves.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "channel/intake.h"
#include "channel/pipe_create.h"
#include "channel/pipe_endpoint.h"
#include "common/diag.h"
#include "common/heap.h"
#include "common/tick.h"
#include "eap/eap_method.h"
#include "main/app_globals.h"
#include "support/counting_window.h"
#include "support/endpoint_harness.h"
#include "support/pipe_client.h"
#include "tray/notify_icon.h"
#include "tray/tray_window.h"
#include "worker/event_names.h"
#include "worker/worker_loop.h"

namespace {

// What the worker thread logs and shows, kept under a lock: it runs beside the test.
CRITICAL_SECTION recordLock;
std::vector<std::wstring> lines;
std::vector<std::wstring> balloonTexts;
std::vector<DWORD> balloonSounds;  // each balloon's dwInfoFlags
std::vector<DWORD> balloonTicks;   // the run's clock at each balloon

void RecordLine(const wchar_t* line) {
  EnterCriticalSection(&recordLock);
  lines.push_back(line);
  LeaveCriticalSection(&recordLock);
}

BOOL WINAPI RecordShell(DWORD message, NOTIFYICONDATAW* data) {
  if (message == NIM_MODIFY) {
    EnterCriticalSection(&recordLock);
    balloonTexts.push_back(data->szInfo);
    balloonSounds.push_back(data->dwInfoFlags);
    balloonTicks.push_back(TickNow());
    LeaveCriticalSection(&recordLock);
  }
  return TRUE;
}

int CountLines(const wchar_t* text) {
  EnterCriticalSection(&recordLock);
  const int count = static_cast<int>(std::count(lines.begin(), lines.end(), std::wstring(text)));
  LeaveCriticalSection(&recordLock);
  return count;
}

std::vector<std::wstring> Snapshot(const std::vector<std::wstring>& record) {
  EnterCriticalSection(&recordLock);
  std::vector<std::wstring> copy = record;
  LeaveCriticalSection(&recordLock);
  return copy;
}

void ClearBalloons() {
  EnterCriticalSection(&recordLock);
  balloonTexts.clear();
  balloonSounds.clear();
  balloonTicks.clear();
  LeaveCriticalSection(&recordLock);
}

BOOL reportWindows2000;
BOOL WINAPI ReportVersion(OSVERSIONINFOW* info) {
  info->dwMajorVersion = reportWindows2000 ? 5 : 6;
  info->dwMinorVersion = reportWindows2000 ? 0 : 1;
  return TRUE;
}

// The loop's wait, through its seam: every time-out it asked for, and a short real one when a
// test wants idle time-outs to come quickly.
std::vector<DWORD> askedTimeouts;
DWORD shortIdleMs;  // 0: the real wait as asked
DWORD WINAPI ShortenedWait(DWORD count, const HANDLE* handles, BOOL all, DWORD timeout, BOOL alertable) {
  EnterCriticalSection(&recordLock);
  askedTimeouts.push_back(timeout);
  LeaveCriticalSection(&recordLock);
  return WaitForMultipleObjectsEx(count, handles, all, shortIdleMs != 0 ? shortIdleMs : timeout, alertable);
}

size_t WaitsSoFar() {
  EnterCriticalSection(&recordLock);
  const size_t count = askedTimeouts.size();
  LeaveCriticalSection(&recordLock);
  return count;
}

// While the method runs: a request written by the client then (`lateWriter`, when set), with
// the worker's read of it awaited; and the reads issued and pipe events logged up to then.
HANDLE lateWriter;
std::vector<uint8_t> lateRequest;
volatile LONG readsIssued;
LONG readsAtAnswer;
int receivedAtAnswer;
void DuringTheMethod();

// A stand-in method: configurable result, fixed data, and how often it was called.
volatile LONG methodCalls;
DWORD methodResult;
BYTE userData[8] = {1, 2, 3, 4, 5, 6, 7, 8};
WCHAR identityText[] = L"alice";
BYTE dialogOutput[5] = {9, 9, 9, 9, 9};

DWORD WINAPI FakeGetIdentity(DWORD, HWND, DWORD, const WCHAR*, const WCHAR*, BYTE*, DWORD, BYTE*,
                             DWORD, BYTE** userDataOut, DWORD* userDataOutSize, WCHAR** identity) {
  InterlockedIncrement(&methodCalls);
  DuringTheMethod();
  if (methodResult != 0) return methodResult;
  *userDataOut = userData;
  *userDataOutSize = sizeof userData;
  *identity = identityText;
  return 0;
}
DWORD WINAPI FakeInvokeUi(DWORD, HWND, BYTE*, DWORD, BYTE** output, DWORD* outputSize) {
  InterlockedIncrement(&methodCalls);
  DuringTheMethod();
  if (methodResult != 0) return methodResult;
  *output = dialogOutput;
  *outputSize = sizeof dialogOutput;
  return 0;
}
DWORD WINAPI FakeFree(BYTE*) { return 0; }

void DuringTheMethod() {
  readsAtAnswer = readsIssued;
  receivedAtAnswer = CountLines(L"<Tray> Receive NamedPipeEvent");
  if (lateWriter == nullptr) return;
  // The read outstanding during the answer completes now; its event is set when we return.
  HANDLE readEvent = OpenEventW(SYNCHRONIZE, FALSE, L"DOT1X_NAMED_PIPE_READ");
  DWORD written = 0;
  WriteFile(lateWriter, lateRequest.data(), static_cast<DWORD>(lateRequest.size()), &written, nullptr);
  if (readEvent != nullptr) {
    WaitForSingleObject(readEvent, 5000);
    CloseHandle(readEvent);
  }
}

// Every read the endpoint issues, counted; and, when `loseThePipeAtRead` is set, the pipe handle
// closed under the endpoint at its next read, so that listening again meets a handle on which
// the connect fails.
bool loseThePipeAtRead;
std::vector<uint8_t> MakeRequest(uint8_t type);
// While `flooding`, every read completes at once with a message of no type of ours, as the
// system completes a read whose bytes are already waiting (status, count and event): a client
// that keeps the pipe full.
volatile LONG flooding;
BOOL WINAPI CountingReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD count, LPOVERLAPPED overlapped) {
  InterlockedIncrement(&readsIssued);
  if (flooding) return CompleteReadAtOnce(MakeRequest(7), buffer, size, count, overlapped);
  if (loseThePipeAtRead) {
    loseThePipeAtRead = false;
    CloseHandle(file);
    SetLastError(ERROR_BROKEN_PIPE);
    return FALSE;
  }
  return ReadFile(file, buffer, size, count, overlapped);
}

// The run's clock, moved by the loop's wait: each idle time-out it reports advances the clock
// by the period the loop asked for, up to `advanceUntil`; there the clock stands while the
// test acts. It starts 65 s before the tick counter's wrap.
const DWORD VIRTUAL_START = 0xFFFF0000u;
volatile LONG virtualElapsed;
volatile LONG advanceUntil;
DWORD WINAPI VirtualTick() { return VIRTUAL_START + static_cast<DWORD>(virtualElapsed); }
// The real wait is ShortenedWait's, with the short period its test sets.
DWORD WINAPI VirtualWait(DWORD count, const HANDLE* handles, BOOL all, DWORD timeout, BOOL alertable) {
  const DWORD result = ShortenedWait(count, handles, all, timeout, alertable);
  if (result == WAIT_TIMEOUT && virtualElapsed + static_cast<LONG>(timeout) <= advanceUntil) {
    InterlockedExchangeAdd(&virtualElapsed, static_cast<LONG>(timeout));
  }
  return result;
}

DWORD WINAPI TickLongAfter() { return GetTickCount() + REQUEST_EXPIRY_MS + 10000; }

DWORD fixedTick;
DWORD WINAPI FixedTick() { return fixedTick; }

std::vector<uint8_t> MakeRequest(uint8_t type) {
  std::vector<uint8_t> bytes(254, 0x11);
  RequestHeader header;
  memset(&header, 0, sizeof header);
  header.msgType = type;
  SetLe32(&header.totalLength, 254);
  SetLe32(&header.eapType, EAP_TYPE_PEAP);
  strcpy(header.connectionName, "Office LAN");
  strcpy(header.ssid, "corp");
  SetLe32(&header.ssidLength, 4);
  SetLe32(type == REQUEST_IDENTITY ? &header.connDataSize : &header.uiDataSize, 40);
  memcpy(bytes.data(), &header, sizeof header);
  return bytes;
}

class WorkerLoop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitializeCriticalSection(&recordLock); }

  void SetUp() override {
    lines.clear();
    ClearBalloons();
    DiagSetSink(RecordLine);
    SetShellNotifyIconForTest(RecordShell);
    reportWindows2000 = FALSE;
    SetVersionReportForTest(ReportVersion);
    methodResult = 0;
    methodCalls = 0;
    askedTimeouts.clear();
    shortIdleMs = 0;
    WorkerSetWaitFunctionForTest(ShortenedWait);
    PipeEndpointSetReadFunction(CountingReadFile);
    readsIssued = 0;
    readsAtAnswer = 0;
    receivedAtAnswer = 0;
    lateWriter = nullptr;
    loseThePipeAtRead = false;
    flooding = 0;
    countedDestroys = 0;
    countedCloses = 0;
    AppInstance = GetModuleHandleW(nullptr);
    window = CreateCountingWindow(L"VeskelWorkerTestWindow");
    ASSERT_NE(window, nullptr);
    for (EapMethodTable* table : {&peap, &tls}) {
      table->getIdentityFn = FakeGetIdentity;
      table->invokeInteractiveUiFn = FakeInvokeUi;
      table->freeMemoryFn = FakeFree;
    }
    peap.typeId = EAP_TYPE_PEAP;
    tls.typeId = EAP_TYPE_TLS;
    quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    params = {quit, window, &peap, &tls, nullptr};
  }

  void TearDown() override {
    StopWorker();
    HeapFailNth(0);
    TickSetSourceForTest(nullptr);
    WorkerSetWaitFunctionForTest(nullptr);
    PipeEndpointSetReadFunction(nullptr);
    PipeCreateSetFunction(nullptr);
    SetVersionReportForTest(nullptr);
    SetShellNotifyIconForTest(nullptr);
    DiagSetSink(nullptr);
    CloseHandle(quit);
    DestroyWindow(window);
    UnregisterClassW(L"VeskelWorkerTestWindow", AppInstance);
  }

  void StartWorker() {
    ResetEvent(quit);
    worker = CreateThread(nullptr, 0, WorkerThreadMain, &params, 0, nullptr);
    ASSERT_NE(worker, nullptr);
  }

  bool WorkerEnded(DWORD timeoutMs) {
    return PumpUntil([this] { return WaitForSingleObject(worker, 0) == WAIT_OBJECT_0; }, timeoutMs);
  }

  // Sets the quit event and waits for the worker; its exit code, or 99 when it is still there.
  DWORD StopWorker() {
    DWORD exitCode = 99;
    if (worker != nullptr) {
      SetEvent(quit);
      if (WorkerEnded(10000)) GetExitCodeThread(worker, &exitCode);
      CloseHandle(worker);
      worker = nullptr;
    }
    if (client != nullptr) CloseHandle(client);
    client = nullptr;
    return exitCode;
  }

  // Connects and writes `request`, then waits until intake has logged `acceptedLine`.
  void Submit(const std::vector<uint8_t>& request, const wchar_t* acceptedLine) {
    if (client == nullptr) client = ConnectPipeClient(5000);
    ASSERT_NE(client, nullptr);
    const int before = CountLines(acceptedLine);
    ASSERT_TRUE(WritePipeClient(client, request));
    ASSERT_TRUE(PumpUntil([&] { return CountLines(acceptedLine) > before; }, 5000)) << "not accepted";
  }

  std::vector<uint8_t> ReadReply(DWORD size) {
    std::vector<uint8_t> reply(size);
    DWORD count = 0;
    if (!ReadFile(client, reply.data(), size, &count, nullptr)) count = 0;
    reply.resize(count);
    return reply;
  }

  // The click: the worker answers the pending request, ends the window, and the reply of
  // `size` bytes starts with `replyType`.
  void ClickAndExpectReply(uint8_t replyType, DWORD size) {
    ASSERT_TRUE(SignalNamedEvent(EVENT_GET_IDENTITY, nullptr));
    ASSERT_TRUE(PumpUntil([] { return countedDestroys == 1; }, 5000));
    const std::vector<uint8_t> reply = ReadReply(size);
    ASSERT_EQ(reply.size(), size);
    EXPECT_EQ(reply[0], replyType);
  }

  // Bytes the client could read now without waiting; -1 when the pipe cannot say.
  long Unread() {
    DWORD available = 0;
    if (!PeekNamedPipe(client, nullptr, 0, nullptr, &available, nullptr)) return -1;
    return static_cast<long>(available);
  }

  // Sets "DOT1X_GET_IDENTITY" `times` times, each once the worker has handled the one before
  // (its branch ends with WM_DESTROY to the window), as a service that keeps re-posting the
  // click would; after each, no reply may be waiting.
  void ClickAgain(int times) {
    for (int i = 0; i < times; ++i) {
      const int destroys = countedDestroys;
      ASSERT_TRUE(SignalNamedEvent(EVENT_GET_IDENTITY, nullptr));
      ASSERT_TRUE(PumpUntil([&] { return countedDestroys > destroys; }, 5000)) << "click " << i;
      ASSERT_EQ(Unread(), 0) << "a further reply after click " << i;
    }
  }

  HWND window = nullptr;
  HANDLE quit = nullptr;
  HANDLE worker = nullptr;
  HANDLE client = nullptr;
  EapMethodTable peap = {};
  EapMethodTable tls = {};
  WorkerStartParams params = {};
};

const wchar_t* const GOT_IDENTITY = L"<Veskel::tray> Got Identity request";
const wchar_t* const GOT_UI = L"<Veskel::tray> Got Interactive UI request";
const wchar_t* const RECEIVE = L"<Tray> Receive NamedPipeEvent";

TEST_F(WorkerLoop, ClickAnswersThePendingRequestOnceAndEndsTheWindow) {
  struct Case {
    uint8_t type;
    DWORD methodResult;
    uint8_t replyType;
    DWORD replySize;
    int identityError;
  };
  const Case cases[] = {
      {REQUEST_IDENTITY, 0, REQUEST_IDENTITY, 214 + 8 + 2 * 5, 0},
      {REQUEST_IDENTITY, 5, REPLY_FAILURE, 214, 1},
      {REQUEST_INTERACTIVE_UI, 0, REQUEST_INTERACTIVE_UI, 214 + 5, 0},
      {REQUEST_INTERACTIVE_UI, 5, REPLY_FAILURE, 214, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case #" << (&c - cases));
    lines.clear();
    countedDestroys = 0;
    methodCalls = 0;
    methodResult = c.methodResult;
    StartWorker();
    Submit(MakeRequest(c.type), c.type == REQUEST_IDENTITY ? GOT_IDENTITY : GOT_UI);
    ASSERT_NO_FATAL_FAILURE(ClickAndExpectReply(c.replyType, c.replySize));
    EXPECT_EQ(CountLines(L"User Event"), 1);
    EXPECT_EQ(CountLines(L"Pthread ok"), 1);
    EXPECT_EQ(CountLines(L"Display Identity"), c.type == REQUEST_IDENTITY ? 1 : 0);
    EXPECT_EQ(CountLines(L"Identity error"), c.identityError);
    EXPECT_EQ(CountLines(L"<Tray> About to send identity info back to miru"),
              c.type == REQUEST_IDENTITY && c.methodResult == 0 ? 1 : 0);
    EXPECT_EQ(methodCalls, 1);
    EXPECT_EQ(Unread(), 0) << "more than the one reply";
    EXPECT_EQ(StopWorker(), 0u);
    EXPECT_EQ(DestroysTold(), 1);
    EXPECT_EQ(countedCloses, 0);
  }
}

// The click set again and again right after the reply, before the quit arrives (queued clicks
// run before the quit message, and removing the icon takes a while): each is a click with
// nothing pending, so the method runs once and one reply arrives, on both roads.
TEST_F(WorkerLoop, ClicksAfterTheAnswerCallNoMethodAndWriteNoReply) {
  const struct {
    uint8_t type;
    const wchar_t* accepted;
    DWORD replySize;
  } roads[] = {
      {REQUEST_IDENTITY, GOT_IDENTITY, 214 + 8 + 2 * 5},
      {REQUEST_INTERACTIVE_UI, GOT_UI, 214 + 5},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(testing::Message() << "request type " << static_cast<int>(road.type));
    lines.clear();
    countedDestroys = 0;
    methodCalls = 0;
    StartWorker();
    Submit(MakeRequest(road.type), road.accepted);
    ASSERT_NO_FATAL_FAILURE(ClickAndExpectReply(road.type, road.replySize));
    ASSERT_NO_FATAL_FAILURE(ClickAgain(10));
    EXPECT_EQ(methodCalls, 1);
    EXPECT_EQ(CountLines(L"User Event"), 11);
    EXPECT_EQ(CountLines(L"Pthread ok"), 1);
    EXPECT_EQ(DestroysTold(), 11) << "each click still ends the window";
    EXPECT_EQ(StopWorker(), 0u);
  }
}

TEST_F(WorkerLoop, ClickWithoutRequestOnlyEndsTheWindow) {
  StartWorker();
  ASSERT_TRUE(PumpUntil([] { return SignalNamedEvent(EVENT_GET_IDENTITY, nullptr) == 1; }, 5000));
  ASSERT_TRUE(PumpUntil([] { return countedDestroys == 1; }, 5000));
  EXPECT_EQ(CountLines(L"User Event"), 1);
  EXPECT_EQ(CountLines(L"Pthread ok"), 0);
  EXPECT_EQ(StopWorker(), 0u);
}

// The run's end is told by the run-over event and a posted message: the worker waits for no
// message to be served, and ends at the quit while this thread, the window's, serves nothing
// (a thread held by what others send to the window would not).
TEST_F(WorkerLoop, TheRunsEndWaitsForNoMessageToBeServed) {
  HANDLE runOver = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(runOver, nullptr);
  params.runOverEvent = runOver;
  StartWorker();
  ASSERT_TRUE(PumpUntil([] { return SignalNamedEvent(EVENT_GET_IDENTITY, nullptr) == 1; }, 5000));
  EXPECT_EQ(WaitForSingleObject(runOver, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  SetEvent(quit);
  EXPECT_EQ(WaitForSingleObject(worker, 10000), static_cast<DWORD>(WAIT_OBJECT_0)) << "the worker waits for this thread";
  EXPECT_EQ(DestroysTold(), 1) << "the window was not told";
  EXPECT_EQ(StopWorker(), 0u);
  params.runOverEvent = nullptr;
  CloseHandle(runOver);
}

// Once the reply is written the run is over for the pipe: a request that the client writes while
// the method runs (read before the reply, handled after it) or right after the reply is never
// accepted, prompted for or answered, and no read follows, on the click road and on the Windows
// 2000 road (where intake itself sets the click event), for a request of either type. The
// quit is held back here as long as the test likes.
TEST_F(WorkerLoop, ARequestAfterTheAnswerIsNeverAnswered) {
  enum Arrival { WHILE_THE_METHOD_RUNS, RIGHT_AFTER_THE_REPLY };
  struct Case {
    BOOL windows2000;
    uint8_t lateType;
    Arrival arrival;
  };
  const DWORD replySize = 214 + 8 + 2 * 5;
  shortIdleMs = 20;
  for (BOOL windows2000 : {FALSE, TRUE}) {
    for (uint8_t lateType : {REQUEST_IDENTITY, REQUEST_INTERACTIVE_UI}) {
      for (Arrival arrival : {WHILE_THE_METHOD_RUNS, RIGHT_AFTER_THE_REPLY}) {
        const Case c = {windows2000, lateType, arrival};
        SCOPED_TRACE(testing::Message() << (c.windows2000 ? "Windows 2000" : "click") << " road, late type "
                                        << static_cast<int>(c.lateType)
                                        << (c.arrival == WHILE_THE_METHOD_RUNS ? ", while the method runs"
                                                                               : ", right after the reply"));
        lines.clear();
        ClearBalloons();
        countedDestroys = 0;
        methodCalls = 0;
        reportWindows2000 = c.windows2000;
        lateRequest = MakeRequest(c.lateType);
        StartWorker();
        client = ConnectPipeClient(5000);
        ASSERT_NE(client, nullptr);
        lateWriter = c.arrival == WHILE_THE_METHOD_RUNS ? client : nullptr;
        ASSERT_TRUE(WritePipeClient(client, MakeRequest(REQUEST_IDENTITY)));
        ASSERT_TRUE(PumpUntil([] { return CountLines(GOT_IDENTITY) == 1; }, 5000));
        if (!c.windows2000) {
          ASSERT_TRUE(SignalNamedEvent(EVENT_GET_IDENTITY, nullptr));
        }
        ASSERT_TRUE(PumpUntil([] { return countedDestroys == 1; }, 5000));
        const std::vector<uint8_t> reply = ReadReply(replySize);
        ASSERT_EQ(reply.size(), replySize);
        EXPECT_EQ(reply[0], REQUEST_IDENTITY);
        if (c.arrival == RIGHT_AFTER_THE_REPLY) {
          ASSERT_TRUE(WritePipeClient(client, lateRequest));
        }
        // The worker sees the read complete, and then a click, and idle time-outs.
        ASSERT_TRUE(PumpUntil([] { return CountLines(RECEIVE) > receivedAtAnswer; }, 5000)) << "no read event";
        ASSERT_NO_FATAL_FAILURE(ClickAgain(1));
        const size_t waits = WaitsSoFar();
        ASSERT_TRUE(PumpUntil([&] { return WaitsSoFar() >= waits + 5; }, 5000));

        EXPECT_EQ(methodCalls, 1);
        EXPECT_EQ(Unread(), 0) << "bytes after the reply";
        EXPECT_EQ(CountLines(GOT_IDENTITY), 1);
        EXPECT_EQ(CountLines(GOT_UI), 0);
        EXPECT_EQ(CountLines(L"<Tray> Handle Request from MIRU"), 1) << "the late read was handled";
        EXPECT_EQ(readsIssued, readsAtAnswer) << "a read started after the answer";
        EXPECT_EQ(Snapshot(balloonTexts).size(), c.windows2000 ? 0u : 1u) << "the prompt came back";
        EXPECT_EQ(CountLines(L"Notify show identity"), c.windows2000 ? 1 : 0);
        EXPECT_EQ(DestroysTold(), 2) << "the answer and the click each end the window";
        lateWriter = nullptr;
        EXPECT_EQ(StopWorker(), 0u);
      }
    }
  }
}

// A client that keeps the pipe full (every read completes at once, the loop goes back to its
// wait after each turn of reads) holds back neither the click nor the expiry: the click is
// answered and the expired request gets its failure reply while the flood goes on, and from
// the reply on nothing more is read.
TEST_F(WorkerLoop, AFloodHoldsBackNeitherTheClickNorTheExpiry) {
  const struct {
    const char* what;
    bool click;  // else the clock jumps past the expiry
    DWORD replySize;
    uint8_t replyType;
  } cases[] = {
      {"the click", true, 214 + 8 + 2 * 5, REQUEST_IDENTITY},
      {"the expiry", false, 214, REPLY_FAILURE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lines.clear();
    countedDestroys = 0;
    methodCalls = 0;
    readsIssued = 0;
    StartWorker();
    Submit(MakeRequest(REQUEST_IDENTITY), GOT_IDENTITY);
    // The outstanding read completes with the client's next write; every read after it floods.
    flooding = 1;
    ASSERT_TRUE(WritePipeClient(client, MakeRequest(7)));
    ASSERT_TRUE(PumpUntil([] { return readsIssued > 200; }, 5000)) << "the flood did not start";
    if (c.click) {
      ASSERT_TRUE(SignalNamedEvent(EVENT_GET_IDENTITY, nullptr));
    } else {
      TickSetSourceForTest(TickLongAfter);
    }
    EXPECT_TRUE(PumpUntil([] { return countedDestroys == 1; }, 10000)) << "held back by the flood";
    const LONG readsAtTheEnd = readsIssued;
    flooding = 0;
    EXPECT_EQ(methodCalls, c.click ? 1 : 0);
    if (countedDestroys == 1) {
      const std::vector<uint8_t> reply = ReadReply(c.replySize);
      ASSERT_EQ(reply.size(), c.replySize);
      EXPECT_EQ(reply[0], c.replyType);
      EXPECT_EQ(readsIssued, readsAtTheEnd) << "reading went on after the reply";
    }
    TickSetSourceForTest(nullptr);
    EXPECT_EQ(StopWorker(), 0u);
  }
}

TEST_F(WorkerLoop, QuitWinsOverAClickSetAtTheSameTime) {
  StartWorker();
  ASSERT_TRUE(PumpUntil([] {
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, EVENT_BALLOON_HIDE);  // the last one created
    if (event != nullptr) CloseHandle(event);
    return event != nullptr;
  }, 5000));
  SuspendThread(worker);
  SetEvent(quit);
  SignalNamedEvent(EVENT_GET_IDENTITY, nullptr);
  ResumeThread(worker);
  ASSERT_TRUE(WorkerEnded(5000));
  DWORD exitCode = 99;
  GetExitCodeThread(worker, &exitCode);
  EXPECT_EQ(exitCode, 0u);
  EXPECT_EQ(CountLines(L"User Event"), 0);
  EXPECT_EQ(DestroysTold(), 0);
}

// A worker that ends on its own closes the window, so that the process does not outlive it.
// A pipe on which listening fails, at the first listen or when listening again after a client,
// ends it as a pipe that cannot be opened does.
TEST_F(WorkerLoop, WorkerEndingOnItsOwnClosesTheWindow) {
  enum PipeFault { PIPE_AS_IT_IS, PIPE_REFUSES_THE_FIRST_LISTEN, PIPE_REFUSES_THE_RESTART };
  struct Case {
    const char* what;
    unsigned failAllocation;
    bool noQuitEvent;
    bool pipeNameTaken;
    PipeFault pipeFault;
    int allocationLine;
    int noPipeLine;
    const wchar_t* eventNameTaken;  // an event the worker cannot make: its name is a mutex's
  };
  const Case cases[] = {
      {"runtime not allocated", 1, false, false, PIPE_AS_IT_IS, 1, 0, nullptr},
      {"wait fails (no quit slot)", 0, true, false, PIPE_AS_IT_IS, 0, 0, nullptr},
      // Wine does not enforce the first-instance flag: a squatter allowing one instance does.
      {"pipe name taken by another server", 0, false, true, PIPE_AS_IT_IS, 0, 1, nullptr},
      {"the first listen fails", 0, false, false, PIPE_REFUSES_THE_FIRST_LISTEN, 0, 1, nullptr},
      {"listening again after a client fails", 0, false, false, PIPE_REFUSES_THE_RESTART, 0, 1, nullptr},
      // The last two events are not the pipe's: the pipe could be made without them.
      {"the click's event cannot be made", 0, false, false, PIPE_AS_IT_IS, 0, 1, EVENT_GET_IDENTITY},
      {"the balloon's event cannot be made", 0, false, false, PIPE_AS_IT_IS, 0, 1, EVENT_BALLOON_HIDE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lines.clear();
    countedCloses = 0;
    params.quitEvent = c.noQuitEvent ? nullptr : quit;
    HANDLE squatter = INVALID_HANDLE_VALUE;
    if (c.pipeNameTaken) {
      squatter = CreateNamedPipeW(PIPE_NAME, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1 /* nMaxInstances */, 4096,
                                  4096, 0, nullptr);
      ASSERT_NE(squatter, INVALID_HANDLE_VALUE);
    }
    HANDLE eventSquatter = c.eventNameTaken != nullptr ? CreateMutexW(nullptr, FALSE, c.eventNameTaken) : nullptr;
    if (c.eventNameTaken != nullptr) {
      ASSERT_NE(eventSquatter, nullptr);
    }
    PipeCreateSetFunction(c.pipeFault == PIPE_REFUSES_THE_FIRST_LISTEN ? CreateNotAPipe : nullptr);
    loseThePipeAtRead = c.pipeFault == PIPE_REFUSES_THE_RESTART;
    HeapFailNth(c.failAllocation);
    StartWorker();
    // The client whose first read finds the pipe gone: listening again fails.
    HANDLE lostClient = c.pipeFault == PIPE_REFUSES_THE_RESTART ? ConnectPipeClient(5000) : nullptr;
    ASSERT_TRUE(WorkerEnded(5000));
    // Ended before it made the pipe: no client ever finds one to connect to.
    if (eventSquatter != nullptr) {
      EXPECT_FALSE(WaitNamedPipeW(PIPE_NAME, 0));
      CloseHandle(eventSquatter);
    }
    HeapFailNth(0);
    PipeCreateSetFunction(nullptr);
    if (squatter != INVALID_HANDLE_VALUE) CloseHandle(squatter);
    if (lostClient != nullptr) CloseHandle(lostClient);
    EXPECT_FALSE(loseThePipeAtRead) << "no read came";
    EXPECT_EQ(CountLines(L"<Tray> ERROR:: cannot open the pipe"), c.noPipeLine);
    EXPECT_EQ(CountLines(L"<Tray> Receive NamedPipeEvent"), c.pipeFault == PIPE_REFUSES_THE_RESTART ? 1 : 0);
    DWORD exitCode = 99;
    GetExitCodeThread(worker, &exitCode);
    EXPECT_EQ(exitCode, 1u);
    EXPECT_EQ(CountLines(L"<Tray> Failed to allocate tray runtime object"), c.allocationLine);
    EXPECT_TRUE(PumpUntil([] { return countedCloses == 1; }, 1000));
    EXPECT_EQ(DestroysTold(), 0);
    CloseHandle(worker);
    worker = nullptr;
  }
}

// The pipe events set from outside while a read is outstanding must neither start a second
// read on the same record (two back-to-back requests would then land in one buffer) nor, for
// the read event, take the unfinished read for a failed one and cut the service off.
TEST_F(WorkerLoop, PipeEventsFromOutsideStartNoSecondRead) {
  for (const wchar_t* eventName : {EVENT_PIPE_CONNECT, EVENT_PIPE_WRITE, EVENT_PIPE_READ}) {
    SCOPED_TRACE(testing::Message() << std::string(eventName, eventName + wcslen(eventName)));
    lines.clear();
    countedDestroys = 0;
    StartWorker();
    Submit(MakeRequest(REQUEST_INTERACTIVE_UI), GOT_UI);  // connected, a read outstanding
    const int received = CountLines(RECEIVE);
    // The read branch that handled the request resets its event, possibly after our signal:
    // signal again until the worker has seen one.
    int polls = 0;
    ASSERT_TRUE(PumpUntil([&] {
      if (polls++ % 50 == 0) SignalNamedEvent(eventName, nullptr);
      return CountLines(RECEIVE) > received;
    }, 10000));
    Sleep(50);
    ASSERT_TRUE(WritePipeClient(client, MakeRequest(REQUEST_IDENTITY)));
    ASSERT_TRUE(WritePipeClient(client, MakeRequest(REQUEST_INTERACTIVE_UI)));
    ASSERT_TRUE(PumpUntil([] { return CountLines(GOT_UI) == 2; }, 5000));
    EXPECT_EQ(CountLines(GOT_IDENTITY), 1);
    // Still served: the click answers the newest request.
    ASSERT_NO_FATAL_FAILURE(ClickAndExpectReply(REQUEST_INTERACTIVE_UI, 214 + 5));
    EXPECT_EQ(StopWorker(), 0u);
  }
}

// A client that wrote and went away leaves the pipe listening again; the next one is read
// and answered (a read that failed at once must not count as outstanding).
TEST_F(WorkerLoop, NextClientIsServedAfterOneThatLeft) {
  StartWorker();
  Submit(MakeRequest(REQUEST_IDENTITY), GOT_IDENTITY);
  CloseHandle(client);
  client = nullptr;
  Submit(MakeRequest(REQUEST_INTERACTIVE_UI), GOT_UI);
  ASSERT_NO_FATAL_FAILURE(ClickAndExpectReply(REQUEST_INTERACTIVE_UI, 214 + 5));
  EXPECT_EQ(StopWorker(), 0u);
}

TEST_F(WorkerLoop, PipeEventsWhileNotConnectedAreOnlyReset) {
  StartWorker();
  ASSERT_TRUE(PumpUntil([] { return SignalNamedEvent(EVENT_PIPE_READ, nullptr) == 1; }, 5000));
  ASSERT_TRUE(SignalNamedEvent(EVENT_PIPE_WRITE, nullptr));
  ASSERT_TRUE(PumpUntil([] { return CountLines(RECEIVE) == 2; }, 5000));
  Sleep(100);
  EXPECT_EQ(CountLines(RECEIVE), 2) << "an event left set would wake the worker again and again";
  // And a client is still served.
  Submit(MakeRequest(REQUEST_IDENTITY), GOT_IDENTITY);
  EXPECT_EQ(StopWorker(), 0u);
}

// The expired request gets its failure reply once: later idle time-outs and a click before the
// quit find nothing pending.
TEST_F(WorkerLoop, UnansweredRequestExpiresAtAnIdleTimeoutOnce) {
  shortIdleMs = 20;
  StartWorker();
  Submit(MakeRequest(REQUEST_IDENTITY), GOT_IDENTITY);
  // The acceptance writes its line first and stamps the arrival last: only once the loop waits
  // again was the request stamped on the real clock, so only then may the clock jump.
  const size_t waitsAtTheLine = WaitsSoFar();
  ASSERT_TRUE(PumpUntil([&] { return WaitsSoFar() > waitsAtTheLine; }, 5000));
  TickSetSourceForTest(TickLongAfter);
  ASSERT_TRUE(PumpUntil([] { return countedDestroys == 1; }, 5000));
  const std::vector<uint8_t> reply = ReadReply(214);
  ASSERT_EQ(reply.size(), 214u);
  EXPECT_EQ(reply[0], REPLY_FAILURE);
  EXPECT_EQ(CountLines(L"User Event"), 0);

  const size_t waits = WaitsSoFar();
  ASSERT_TRUE(PumpUntil([&] { return WaitsSoFar() >= waits + 3; }, 5000)) << "no further idle time-outs";
  EXPECT_EQ(Unread(), 0) << "a second failure reply";
  EXPECT_EQ(DestroysTold(), 1);
  ASSERT_NO_FATAL_FAILURE(ClickAgain(1));
  EXPECT_EQ(methodCalls, 0);
  EXPECT_EQ(CountLines(L"Pthread ok"), 0);
  EXPECT_EQ(StopWorker(), 0u);
}

// Every wait of the loop asks for the 5000 ms idle period.
TEST_F(WorkerLoop, EveryWaitAsksForTheIdlePeriod) {
  shortIdleMs = 20;
  StartWorker();
  ASSERT_TRUE(PumpUntil([] { return WaitsSoFar() >= 3; }, 5000));
  Submit(MakeRequest(REQUEST_IDENTITY), GOT_IDENTITY);
  EXPECT_EQ(StopWorker(), 0u);
  EnterCriticalSection(&recordLock);
  const std::vector<DWORD> asked = askedTimeouts;
  LeaveCriticalSection(&recordLock);
  ASSERT_GE(asked.size(), 4u);
  for (DWORD timeout : asked) EXPECT_EQ(timeout, 5000u);
}

TEST_F(WorkerLoop, HiddenBalloonIsShownAgainWithTheEnterWording) {
  shortIdleMs = 20;
  fixedTick = 1000;
  TickSetSourceForTest(FixedTick);
  StartWorker();
  Submit(MakeRequest(REQUEST_INTERACTIVE_UI), GOT_UI);
  // Intake logs before it prompts.
  ASSERT_TRUE(PumpUntil([] { return Snapshot(balloonTexts).size() == 1; }, 5000));
  ASSERT_EQ(Snapshot(balloonTexts), std::vector<std::wstring>{L"Click to re-enter credentials to connect to corp"});
  ASSERT_TRUE(SignalNamedEvent(EVENT_BALLOON_HIDE, nullptr));
  fixedTick = 1000 + 30000;  // the least time between two shows
  ASSERT_TRUE(PumpUntil([] { return Snapshot(balloonTexts).size() == 2; }, 5000));
  EXPECT_EQ(Snapshot(balloonTexts)[1], L"Click to enter credentials to connect to corp");
  EXPECT_EQ(DestroysTold(), 0);
  EXPECT_EQ(StopWorker(), 0u);
}

// The idle handler itself, on this thread, with the tick count in the test's hand.
TEST_F(WorkerLoop, IdleTimeoutExpiresOnlyAfterMoreThan180000ms) {
  struct Case {
    const char* what;
    DWORD arrival;
    DWORD now;
    BOOL promptShown;
    BOOL windows2000;
    int expires;
    int reshows;
    DWORD shown;  // the last show, when not at the arrival
    BOOL atOnce;  // the shell restarted since
  };
  const Case cases[] = {
      {"exactly 180000", 1000, 1000 + 180000, 1, 0, 0, 0, 0, 0},
      {"180001", 1000, 1000 + 180001, 1, 0, 1, 0, 0, 0},
      {"near the wrap, not yet", 0xFFFF0000u, 0xFFFF0000u + 180000u, 1, 0, 0, 0, 0, 0},
      {"near the wrap, expired", 0xFFFF0000u, 0xFFFF0000u + 180001u, 1, 0, 1, 0, 0, 0},
      {"balloon hidden, 30000 after its show: shown again", 1000, 31000, 0, 0, 0, 1, 0, 0},
      {"balloon hidden, 29999 after its show: not yet", 1000, 30999, 0, 0, 0, 0, 0, 0},
      {"hidden, 30000 after a later show", 1000, 95000, 0, 0, 0, 1, 65000, 0},
      {"hidden, 29999 after a later show", 1000, 94999, 0, 0, 0, 0, 65000, 0},
      {"hidden, 30000 after a show across the wrap", 0xFFFF0000u, 0xFFFF0000u + 70000u, 0, 0, 0, 1,
       0xFFFF0000u + 40000u, 0},
      {"hidden, the shell restarted: at once", 1000, 6000, 0, 0, 0, 1, 0, 1},
      {"balloon shown: nothing", 1000, 31000, 1, 0, 0, 0, 0, 0},
      {"balloon shown, the shell restarted: nothing", 1000, 6000, 1, 0, 0, 0, 0, 1},
      {"Windows 2000: never shown again", 1000, 31000, 0, 1, 0, 0, 0, 0},
      {"Windows 2000: still expires", 1000, 1000 + 180001, 0, 1, 1, 0, 0, 0},
      {"hidden but expired: no re-show", 1000, 1000 + 180001, 0, 0, 1, 0, 0, 0},
  };
  TrayRuntime* runtime = static_cast<TrayRuntime*>(HeapAllocZeroed(sizeof(TrayRuntime)));
  ASSERT_NE(runtime, nullptr);
  runtime->window = window;
  runtime->pipe = INVALID_HANDLE_VALUE;  // not connected: the failure reply is dropped
  TickSetSourceForTest(FixedTick);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearBalloons();
    countedDestroys = 0;
    PendingRequest* request = static_cast<PendingRequest*>(HeapAllocZeroed(sizeof(PendingRequest)));
    ASSERT_NE(request, nullptr);
    const std::vector<uint8_t> bytes = MakeRequest(REQUEST_INTERACTIVE_UI);
    memcpy(&request->header, bytes.data(), sizeof request->header);
    request->arrivalTick = c.arrival;
    request->shownTick = c.shown != 0 ? c.shown : c.arrival;
    request->reshowAtOnce = c.atOnce;
    request->promptShown = c.promptShown;
    runtime->pending = request;
    reportWindows2000 = c.windows2000;
    fixedTick = c.now;
    OnIdleTimeout(runtime);
    EXPECT_EQ(DestroysTold(), c.expires);
    EXPECT_EQ(static_cast<int>(balloonTexts.size()), c.reshows);
    if (c.reshows) {
      EXPECT_EQ(balloonTexts[0], L"Click to enter credentials to connect to corp");
      EXPECT_EQ(balloonSounds[0], static_cast<DWORD>(NIIF_USER | NIIF_NOSOUND)) << "a re-show is silent";
      EXPECT_EQ(request->promptShown, 1);
      EXPECT_EQ(request->shownTick, c.now);
      EXPECT_EQ(request->reshowAtOnce, 0);
    } else if (!c.expires) {
      EXPECT_EQ(request->promptShown, c.promptShown);
    }
    FreePendingRequest(runtime->pending);  // an expired one is released already
    runtime->pending = nullptr;
  }
  // No request pending and the last event on the pipe not more than 180000 ms ago: nothing.
  countedDestroys = 0;
  runtime->runOver = FALSE;
  fixedTick = 0x7FFFFFFF;
  runtime->pipeEventTick = fixedTick - REQUEST_EXPIRY_MS;
  OnIdleTimeout(runtime);
  EXPECT_EQ(DestroysTold(), 0);
  HeapRelease(runtime);
}

// A run with nothing pending ends as after an expiry, without a reply or a line, at the first
// idle time-out more than 180000 ms after its start or its last event on the pipe (a connect,
// a read, a disconnect); until then connects and requests are served as always. The clock is
// moved by the loop's wait and crosses the tick counter's wrap.
TEST_F(WorkerLoop, ARunWithNothingPendingEndsAfter180sWithoutAPipeEvent) {
  enum LastEvent { THE_START, A_CONNECT, A_READ, A_DISCONNECT, A_REQUEST_BEFORE_THE_BOUND };
  const struct {
    const char* what;
    LastEvent last;
  } cases[] = {
      {"never connected: counted from the start", THE_START},
      {"a late connect", A_CONNECT},
      {"a read that brings nothing to answer", A_READ},
      {"a client that went", A_DISCONNECT},
      {"a request just before the bound", A_REQUEST_BEFORE_THE_BOUND},
  };
  shortIdleMs = 2;
  WorkerSetWaitFunctionForTest(VirtualWait);
  TickSetSourceForTest(VirtualTick);
  // Moves the clock to `elapsed` ms after the start and lets idle time-outs run there.
  auto advanceTo = [](LONG elapsed) {
    advanceUntil = elapsed;
    if (!PumpUntil([&] { return virtualElapsed == elapsed; }, 10000)) return false;
    const size_t waits = WaitsSoFar();
    return PumpUntil([&] { return WaitsSoFar() >= waits + 5; }, 5000);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lines.clear();
    ClearBalloons();
    countedDestroys = 0;
    virtualElapsed = 0;
    advanceUntil = 0;
    StartWorker();
    ASSERT_TRUE(PumpUntil([] { return WaitsSoFar() > 0; }, 5000));
    LONG last = 0;  // the clock at the last event on the pipe
    if (c.last != THE_START) {
      const LONG connectAt = c.last == A_CONNECT || c.last == A_REQUEST_BEFORE_THE_BOUND ? 100000 : 5000;
      ASSERT_TRUE(advanceTo(connectAt));
      client = ConnectPipeClient(5000);
      ASSERT_NE(client, nullptr);
      ASSERT_TRUE(PumpUntil([] { return CountLines(RECEIVE) == 1; }, 5000));
      last = connectAt;
    }
    if (c.last == A_READ || c.last == A_DISCONNECT) {
      ASSERT_TRUE(advanceTo(100000));
      if (c.last == A_READ) {
        ASSERT_TRUE(WritePipeClient(client, MakeRequest(7)));  // not a type of ours
      } else {
        CloseHandle(client);
        client = nullptr;
      }
      ASSERT_TRUE(PumpUntil([] { return CountLines(RECEIVE) == 2; }, 5000));
      last = 100000;
    }
    if (c.last == A_REQUEST_BEFORE_THE_BOUND) {
      // Accepted, prompted for and, past the bound counted from the connect, still answered.
      ASSERT_TRUE(advanceTo(last + 175000));
      ASSERT_NO_FATAL_FAILURE(Submit(MakeRequest(REQUEST_IDENTITY), GOT_IDENTITY));
      ASSERT_TRUE(advanceTo(last + 185000));
      EXPECT_EQ(DestroysTold(), 0) << "ended with a request pending";
      EXPECT_EQ(Snapshot(balloonTexts).size(), 1u);
      ASSERT_NO_FATAL_FAILURE(ClickAndExpectReply(REQUEST_IDENTITY, 214 + 8 + 2 * 5));
      EXPECT_EQ(StopWorker(), 0u);
      continue;
    }
    const std::vector<std::wstring> linesAtTheLastEvent = Snapshot(lines);
    // Exactly 180000 ms after it the run goes on; at the next idle time-out it ends, once.
    ASSERT_TRUE(advanceTo(last + 180000));
    EXPECT_EQ(DestroysTold(), 0) << "ended at the bound";
    ASSERT_TRUE(advanceTo(last + 185000));
    EXPECT_EQ(DestroysTold(), 1) << "the run did not end";
    ASSERT_TRUE(advanceTo(last + 200000));
    EXPECT_EQ(DestroysTold(), 1) << "ended more than once";
    if (client != nullptr) {
      EXPECT_EQ(Unread(), 0) << "a reply with nothing pending";
    }
    EXPECT_EQ(Snapshot(lines), linesAtTheLastEvent) << "a line at the end";
    EXPECT_EQ(StopWorker(), 0u);
  }
}

// A whole request on today's Windows, where each balloon is a toast that times out at once and
// the shell says so (NIN_BALLOONTIMEOUT, in version 4's form, to the tray window): the first
// show keeps its sound, each re-show is silent and comes no sooner than 30000 ms after the show
// before it, up to the expiry after 180000 ms; a restarted shell gets icon and balloon back at
// the next idle time-out. The clock moves 5000 ms at a time and stands while the test acts.
TEST_F(WorkerLoop, ReShowsOverAWholeRequestAreSilentAndAtLeast30sApart) {
  const struct {
    const char* what;
    LONG restartAt;            // the clock at "TaskbarCreated" (-1: none)
    std::vector<LONG> shows;   // the clock at each show, from the acceptance
  } cases[] = {
      {"each toast times out", -1, {0, 30000, 60000, 90000, 120000, 150000, 180000}},
      {"the shell restarts at 40000", 40000, {0, 30000, 40000, 70000, 100000, 130000, 160000}},
  };
  const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  ASSERT_NE(taskbarCreated, 0u);
  // The tray window's procedure on a message-only window: Wine's desktop, starting, broadcasts
  // its own "TaskbarCreated", which must not reach this one.
  WNDCLASSW trayClass = {};
  trayClass.lpfnWndProc = TrayWndProc;
  trayClass.hInstance = AppInstance;
  trayClass.lpszClassName = L"VeskelWorkerTestTray";
  ASSERT_NE(RegisterClassW(&trayClass), 0);
  const HWND tray = CreateWindowExW(0, trayClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    AppInstance, nullptr);
  ASSERT_NE(tray, nullptr);
  shortIdleMs = 2;
  WorkerSetWaitFunctionForTest(VirtualWait);
  TickSetSourceForTest(VirtualTick);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearBalloons();
    countedDestroys = 0;
    virtualElapsed = 0;
    advanceUntil = 0;
    StartWorker();
    Submit(MakeRequest(REQUEST_IDENTITY), GOT_IDENTITY);
    HANDLE balloonHide = OpenEventW(SYNCHRONIZE, FALSE, EVENT_BALLOON_HIDE);
    ASSERT_NE(balloonHide, nullptr);
    // Lets the worker take what the tray window signalled, then run idle time-outs at this time.
    auto settle = [&] {
      if (!PumpUntil([&] { return WaitForSingleObject(balloonHide, 0) == WAIT_TIMEOUT; }, 5000)) return false;
      const size_t waits = WaitsSoFar();
      return PumpUntil([&] { return WaitsSoFar() >= waits + 5; }, 5000);
    };
    size_t toastsTimedOut = 0;
    for (LONG at = 0; at <= REQUEST_EXPIRY_MS; at += 5000) {
      advanceUntil = at;
      ASSERT_TRUE(PumpUntil([&] { return virtualElapsed == at; }, 10000)) << "the clock stopped at " << virtualElapsed;
      ASSERT_TRUE(settle());
      if (at == c.restartAt) {
        SendMessageW(tray, taskbarCreated, 0, 0);
        ASSERT_TRUE(settle());
      }
      if (Snapshot(balloonTexts).size() > toastsTimedOut) {
        SendMessageW(tray, WM_TRAY_NOTIFY, MAKEWPARAM(1010, 757), MAKELPARAM(NIN_BALLOONTIMEOUT, TRAY_ICON_ID));
        toastsTimedOut = Snapshot(balloonTexts).size();
        ASSERT_TRUE(settle());
      }
    }
    CloseHandle(balloonHide);
    EXPECT_EQ(countedDestroys, 0) << "ended before the expiry";
    advanceUntil = REQUEST_EXPIRY_MS + 5000;
    ASSERT_TRUE(PumpUntil([] { return countedDestroys == 1; }, 10000)) << "the request did not expire";
    const std::vector<uint8_t> reply = ReadReply(214);
    ASSERT_EQ(reply.size(), 214u);
    EXPECT_EQ(reply[0], REPLY_FAILURE);

    EnterCriticalSection(&recordLock);
    std::vector<LONG> shows;
    for (DWORD tick : balloonTicks) shows.push_back(static_cast<LONG>(tick - VIRTUAL_START));
    const std::vector<DWORD> sounds = balloonSounds;
    LeaveCriticalSection(&recordLock);
    EXPECT_EQ(shows, c.shows);
    ASSERT_EQ(sounds.size(), c.shows.size());
    EXPECT_EQ(sounds[0], static_cast<DWORD>(NIIF_USER)) << "the first show keeps its sound";
    for (size_t i = 1; i < sounds.size(); ++i) {
      EXPECT_EQ(sounds[i], static_cast<DWORD>(NIIF_USER | NIIF_NOSOUND)) << "re-show " << i;
    }
    EXPECT_EQ(StopWorker(), 0u);
  }
  DestroyWindow(tray);
  UnregisterClassW(trayClass.lpszClassName, AppInstance);
  MSG quit;
  while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

}  // namespace
