// Every allocation on the whole road of a request, made to fail in turn: the real worker thread
// on a real pipe with the stand-in EAP library, from the worker's runtime through intake to the
// copies of the method's answer. Each failure must end in a sane outcome (the request dropped,
// the one before kept, the failure reply, the worker ended with its window closed), with every
// block of ours released, every handle closed and every block of the method's handed back.
#include <gtest/gtest.h>
#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "channel/message_format.h"
#include "common/diag.h"
#include "common/heap.h"
#include "eap/eap_method.h"
#include "main/app_globals.h"
#include "main/launch_state.h"
#include "support/counting_window.h"
#include "support/pipe_client.h"
#include "support/standin_library.h"
#include "tool_handles.h"
#include "tray/notify_icon.h"
#include "worker/event_names.h"
#include "worker/worker_loop.h"

// This test's own build of the heap seam, linked in place of src/common/heap.cpp (a library's
// object is only pulled in for symbols still missing, and these are all it defines): the same
// zero-filled blocks from the C run time and the same failure countdown, and besides a count of
// the blocks out, of the allocations made and of whether the failure came.
namespace {
volatile LONG blocksOut;
volatile LONG allocationsMade;
volatile LONG failCountdown;
volatile LONG failureCame;
}  // namespace

void* HeapAllocZeroed(size_t size) {
  InterlockedIncrement(&allocationsMade);
  if (failCountdown != 0 && InterlockedDecrement(&failCountdown) == 0) {
    InterlockedExchange(&failureCame, 1);
    return nullptr;
  }
  void* block = calloc(size == 0 ? 1 : size, 1);
  if (block != nullptr) InterlockedIncrement(&blocksOut);
  return block;
}

void HeapRelease(void* block) {
  if (block != nullptr) InterlockedDecrement(&blocksOut);
  free(block);
}

void HeapFailNth(unsigned nth) {
  InterlockedExchange(&failureCame, 0);
  InterlockedExchange(&failCountdown, static_cast<LONG>(nth));
}

namespace {

CRITICAL_SECTION linesLock;
std::vector<std::wstring> lines;
void RecordLine(const wchar_t* line) {
  EnterCriticalSection(&linesLock);
  lines.push_back(line);
  LeaveCriticalSection(&linesLock);
}
int CountLines(const wchar_t* text) {
  EnterCriticalSection(&linesLock);
  int count = 0;
  for (const std::wstring& line : lines) count += line == text;
  LeaveCriticalSection(&linesLock);
  return count;
}

BOOL WINAPI NoShell(DWORD, NOTIFYICONDATAW*) { return TRUE; }
BOOL WINAPI ReportWindows7(OSVERSIONINFOW* info) {
  info->dwMajorVersion = 6;
  info->dwMinorVersion = 1;
  return TRUE;
}

const uint8_t kUserData[] = {0x0a, 0x0b, 0x0c};
const wchar_t kIdentity[] = L"walker";
const uint32_t kDialogOutputSize = 5;

// A request as the service writes it, told apart by its connection name.
std::vector<uint8_t> Request(uint8_t type, const char* name) {
  std::vector<uint8_t> bytes(HEADER_SIZE + 16, 0x5c);
  RequestHeader header;
  memset(&header, 0, sizeof header);
  header.msgType = type;
  SetLe32(&header.totalLength, static_cast<uint32_t>(bytes.size()));
  SetLe32(&header.eapType, EAP_TYPE_PEAP);
  strcpy(header.connectionName, name);
  SetLe32(type == REQUEST_IDENTITY ? &header.connDataSize : &header.uiDataSize, 16);
  memcpy(bytes.data(), &header, sizeof header);
  return bytes;
}

enum Outcome {
  WORKER_ENDS,      // no runtime: the worker ends at once (exit code 1) and closes the window
  ANSWER_FIRST,     // the first request of the batch was kept and answered
  ANSWER_SECOND,    // the second request replaced the first and was answered
  FAILURE_SECOND,   // the second request got the failure reply
};

struct Road {
  DWORD workerExit;
  std::vector<uint8_t> reply;
  long blocksLeft;
  long handlesBefore;  // the process's handles before and after the road; -1 or 0: not read
  long handlesAfter;
  int failureCame;
  long allocations;
};

class AllocationFaults : public ::testing::Test {
 protected:
  LaunchState launch = {};
  HWND window = nullptr;
  HANDLE quit = nullptr;
  WorkerStartParams params = {};

  static void SetUpTestSuite() { InitializeCriticalSection(&linesLock); }

  void SetUp() override {
    ASSERT_TRUE(StandinUse(STANDIN_FILE_DEFAULT));
    StandinSet(STANDIN_ENV_USERDATA, L"hex:0a0b0c");
    StandinSet(STANDIN_ENV_IDENTITY, L"text:walker");
    StandinSet(STANDIN_ENV_UI_OUTPUT, L"fill:5:7e");
    ASSERT_EQ(LoadEapMethods(&launch), 1);
    DiagSetSink(RecordLine);
    SetShellNotifyIconForTest(NoShell);
    SetVersionReportForTest(ReportWindows7);
    AppInstance = GetModuleHandleW(nullptr);
    window = CreateCountingWindow(L"VeskelAllocationFaultWindow");
    ASSERT_NE(window, nullptr);
    quit = CreateEventW(nullptr, TRUE /* manual reset */, FALSE, nullptr);
    params = {quit, window, &launch.peapTable, &launch.tlsTable, nullptr};
  }

  void TearDown() override {
    HeapFailNth(0);
    SetVersionReportForTest(nullptr);
    SetShellNotifyIconForTest(nullptr);
    DiagSetSink(nullptr);
    if (quit != nullptr) CloseHandle(quit);
    if (window != nullptr) DestroyWindow(window);
    UnregisterClassW(L"VeskelAllocationFaultWindow", AppInstance);
    UnloadEapMethod(&launch.peapTable);
    UnloadEapMethod(&launch.tlsTable);
    // Released before anything is checked: a failure here must not leave the stand-in set up.
    const std::vector<std::string> detach = StandinJournalEvents("Detach");
    StandinRelease();
    EXPECT_EQ(detach, std::vector<std::string>{"Detach outstanding=0"});
  }

  // One whole road with the `failNth` allocation from the worker's start failing (0: none):
  // the batch in one write, the click once every request of it was seen, then the quit.
  Road Run(const std::vector<uint8_t>& batch, int requests, unsigned failNth, bool workerEnds) {
    Road road = {};
    road.handlesBefore = ToolProcessHandleCount(GetCurrentProcessId());
    const LONG blocksBefore = blocksOut;
    const LONG allocationsBefore = allocationsMade;
    HANDLE client = nullptr;
    PipeReader reader = {};
    EnterCriticalSection(&linesLock);
    lines.clear();
    LeaveCriticalSection(&linesLock);
    StandinJournalClear();
    countedDestroys = 0;
    countedCloses = 0;
    ResetEvent(quit);

    HeapFailNth(failNth);
    HANDLE worker = CreateThread(nullptr, 0, WorkerThreadMain, &params, 0, nullptr);
    EXPECT_NE(worker, nullptr);
    if (worker == nullptr) return road;
    if (workerEnds) {
      EXPECT_TRUE(PumpUntil([] { return countedCloses == 1; }, 5000)) << "the worker did not close the window";
    } else {
      client = ConnectPipeClient(5000);
      EXPECT_NE(client, nullptr);
      if (client != nullptr) {
        EXPECT_TRUE(WritePipeClient(client, batch));
        const wchar_t* seen[] = {L"<Veskel::tray> Got Identity request", L"<Veskel::tray> Got Interactive UI request"};
        EXPECT_TRUE(PumpUntil([&] { return CountLines(seen[0]) + CountLines(seen[1]) == requests; }, 5000));
        SignalNamedEvent(EVENT_GET_IDENTITY, nullptr);
        EXPECT_TRUE(PumpUntil([] { return countedDestroys == 1; }, 5000)) << "the click was not served";
        // Read only now: the pipe's end is blocking, and the reply waits in the pipe till then.
        StartPipeReader(&reader, client);
      }
      SetEvent(quit);
    }
    EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(worker, 0) == WAIT_OBJECT_0; }, 5000));
    GetExitCodeThread(worker, &road.workerExit);
    CloseHandle(worker);
    if (client != nullptr) {
      EXPECT_TRUE(FinishPipeReader(&reader, 5000));
      CloseHandle(client);
      road.reply = reader.received;
    }
    road.failureCame = failureCame;
    HeapFailNth(0);
    road.allocations = allocationsMade - allocationsBefore;
    road.blocksLeft = blocksOut - blocksBefore;
    road.handlesAfter = ToolProcessHandleCount(GetCurrentProcessId());
    return road;
  }

  // Every block the method handed out went back to it, and only those.
  void ExpectMethodBlocksHandedBack() {
    const std::vector<std::string> frees = StandinJournalEvents("FreeMemory");
    for (const std::string& line : frees) EXPECT_EQ(JournalField(line, "known"), "1") << line;
    if (!frees.empty()) {
      EXPECT_EQ(JournalField(frees.back(), "outstanding"), "0");
    }
  }

  void ExpectReply(const Road& road, Outcome outcome, uint8_t type) {
    if (outcome == WORKER_ENDS) {
      EXPECT_TRUE(road.reply.empty()) << road.reply.size() << " bytes came";
      return;
    }
    ASSERT_GE(road.reply.size(), static_cast<size_t>(HEADER_SIZE));
    RequestHeader header;
    memcpy(&header, road.reply.data(), HEADER_SIZE);
    EXPECT_EQ(road.reply.size(), GetLe32(header.totalLength));
    EXPECT_STREQ(header.connectionName, outcome == ANSWER_FIRST ? "first" : "second");
    if (outcome == FAILURE_SECOND) {
      EXPECT_EQ(header.msgType, REPLY_FAILURE);
      EXPECT_EQ(road.reply.size(), static_cast<size_t>(HEADER_SIZE));
      return;
    }
    EXPECT_EQ(header.msgType, type);
    if (type == REQUEST_INTERACTIVE_UI) {
      EXPECT_EQ(road.reply.size(), HEADER_SIZE + kDialogOutputSize);
      return;
    }
    std::vector<uint8_t> data(sizeof kUserData);
    memcpy(data.data(), kUserData, sizeof kUserData);
    for (const wchar_t* unit = kIdentity; *unit != 0; ++unit) {
      data.push_back(static_cast<uint8_t>(*unit));
      data.push_back(0);
    }
    EXPECT_EQ(std::vector<uint8_t>(road.reply.begin() + HEADER_SIZE, road.reply.end()), data);
  }

  struct Step {
    unsigned failNth;
    const char* what;
    Outcome outcome;
  };

  // Warm-up road first (the system's first pipe and thread may keep a handle for good), then
  // every step; the last step fails nothing and must make exactly the walked allocations.
  void Walk(uint8_t type, const Step* steps, size_t count) {
    std::vector<uint8_t> batch = Request(type, "first");
    const std::vector<uint8_t> second = Request(type, "second");
    batch.insert(batch.end(), second.begin(), second.end());
    Run(batch, 2, 0, false);
    for (size_t i = 0; i < count; ++i) {
      const Step& step = steps[i];
      SCOPED_TRACE(step.what);
      const Road road = Run(batch, 2, step.failNth, step.outcome == WORKER_ENDS);
      EXPECT_EQ(road.failureCame, step.failNth != 0 ? 1 : 0);
      if (step.failNth == 0) {
        EXPECT_EQ(road.allocations, static_cast<long>(count - 1)) << "an allocation not walked";
      }
      EXPECT_EQ(road.workerExit, step.outcome == WORKER_ENDS ? 1u : 0u);
      EXPECT_EQ(road.blocksLeft, 0) << "blocks of ours not released";
      // A process always holds handles: a count of 0 or less is one that could not be read.
      EXPECT_GT(road.handlesBefore, 0) << "the handle count could not be read";
      EXPECT_EQ(road.handlesAfter, road.handlesBefore) << "handles not closed";
      ExpectReply(road, step.outcome, type);
      ExpectMethodBlocksHandedBack();
    }
  }
};

TEST_F(AllocationFaults, EveryAllocationOfAnIdentityRoad) {
  const Step steps[] = {
      {1, "the worker's runtime", WORKER_ENDS},
      {2, "the first request's record", ANSWER_SECOND},
      {3, "the first request's connection data", ANSWER_SECOND},
      {4, "the second request's record: the first stays pending", ANSWER_FIRST},
      {5, "the second request's connection data: the first stays pending", ANSWER_FIRST},
      {6, "the copy of the method's user data", FAILURE_SECOND},
      {7, "the copy of the method's identity", FAILURE_SECOND},
      {0, "nothing fails", ANSWER_SECOND},
  };
  Walk(REQUEST_IDENTITY, steps, sizeof steps / sizeof steps[0]);
}

TEST_F(AllocationFaults, EveryAllocationOfAnInteractiveRoad) {
  const Step steps[] = {
      {1, "the worker's runtime", WORKER_ENDS},
      {2, "the first request's record", ANSWER_SECOND},
      {3, "the first request's UI data", ANSWER_SECOND},
      {4, "the second request's record: the first stays pending", ANSWER_FIRST},
      {5, "the second request's UI data: the first stays pending", ANSWER_FIRST},
      {6, "the copy of the dialog's output", FAILURE_SECOND},
      {0, "nothing fails", ANSWER_SECOND},
  };
  Walk(REQUEST_INTERACTIVE_UI, steps, sizeof steps / sizeof steps[0]);
}

}  // namespace
