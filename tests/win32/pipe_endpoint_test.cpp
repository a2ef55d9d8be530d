// The server end of the service pipe under Wine with real clients, driven through the worker's
// own pipe branches: how the pipe is created, what a failed open leaves behind, every row of the
// listening table, reads that complete at once or end with a client that went away, one read at
// most on the read record, no lost completion, and the bounded flush at the close.
//
// Wine 8 does not enforce FILE_FLAG_FIRST_PIPE_INSTANCE, so a taken name is provoked by a
// squatter whose instance allows no second one. Wine keeps the generic masks of a DACL as given,
// Windows maps them to file rights: either is accepted. Wine's owner query reports no owner, so
// the DACL there starts with Administrators.
#include <gtest/gtest.h>
#include <windows.h>

#include <string.h>

#include <string>
#include <vector>

#include "channel/pipe_create.h"
#include "channel/pipe_endpoint.h"
#include "channel/replies.h"
#include "support/diag_capture.h"
#include "support/endpoint_harness.h"
#include "support/object_dacl.h"
#include "support/pipe_client.h"
#include "worker/event_names.h"
#include "worker/object_security.h"
#include "worker/pipe_branches.h"
#include "worker/security_api.h"

namespace {

const DWORD kWaitMs = 3000;

// What the endpoint passed to CreateNamedPipeW, call by call.
struct CreateCall {
  std::wstring name;
  DWORD openMode, pipeMode, maxInstances, outBuffer, inBuffer, timeout;
  DWORD attributesLength;
  BOOL inherit;
  std::vector<DaclEntry> dacl;
};
std::vector<CreateCall> createCalls;
DWORD failFirstCreateWith;  // 0: every call goes through

HANDLE WINAPI RecordingCreateNamedPipe(LPCWSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances,
                                       DWORD outBuffer, DWORD inBuffer, DWORD timeout,
                                       LPSECURITY_ATTRIBUTES attributes) {
  CreateCall call = {name, openMode, pipeMode, maxInstances, outBuffer, inBuffer, timeout, 0, TRUE, {}};
  if (attributes != nullptr) {
    call.attributesLength = attributes->nLength;
    call.inherit = attributes->bInheritHandle;
    call.dacl = ReadDescriptorDacl(attributes->lpSecurityDescriptor);
  }
  createCalls.push_back(call);
  if (createCalls.size() == 1 && failFirstCreateWith != 0) {
    SetLastError(failFirstCreateWith);
    return INVALID_HANDLE_VALUE;
  }
  return CreateNamedPipeW(name, openMode, pipeMode, maxInstances, outBuffer, inBuffer, timeout, attributes);
}

// Every read issued on the read record, through the endpoint's read seam: how many were issued
// while the record still carried an outstanding one, and a client to connect just before the
// next read (the gap between a restart of listening and that read).
int readsIssued;
int secondReads;
OVERLAPPED* outstandingRead;
bool connectBeforeNextRead;
HANDLE lateClient;

BOOL WINAPI RecordingReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD count, LPOVERLAPPED overlapped) {
  if (connectBeforeNextRead) {
    connectBeforeNextRead = false;
    lateClient = ConnectPipeClient(3000);
  }
  ++readsIssued;
  if (outstandingRead == overlapped && !HasOverlappedIoCompleted(overlapped)) ++secondReads;
  const BOOL result = ReadFile(file, buffer, size, count, overlapped);
  outstandingRead = !result && GetLastError() == ERROR_IO_PENDING ? overlapped : nullptr;
  if (!result && outstandingRead != nullptr) SetLastError(ERROR_IO_PENDING);
  return result;
}

// A client that keeps the pipe full, through the endpoint's read seam: the next `floodReads`
// reads complete at once, read i bringing one request of type 7 that is 214 + i bytes long (so
// that its line names the read), as the system completes a read at once: status, count and
// event. Then the real reads of the pipe.
int floodReads;
int floodDelivered;

BOOL WINAPI FloodReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD count, LPOVERLAPPED overlapped) {
  ++readsIssued;
  if (floodReads == 0) return ReadFile(file, buffer, size, count, overlapped);
  --floodReads;
  return CompleteReadAtOnce(SampleRequest(7, 214 + static_cast<uint32_t>(floodDelivered++), 0x5C), buffer, size,
                            count, overlapped);
}

// The read branch's look at the read record, through the branches' result seam: once, the
// next look at `target` reports what `fakeRead` says, then the system's own answers return.
enum FakeRead { FAKE_NONE, FAKE_EMPTY_COMPLETION, FAKE_COMPLETION_AFTER_LOOK };
FakeRead fakeRead;
OVERLAPPED* target;
HANDLE writer;  // FAKE_COMPLETION_AFTER_LOOK: the client whose request then completes the read

BOOL WINAPI FakingOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait) {
  const FakeRead fake = overlapped == target ? fakeRead : FAKE_NONE;
  if (fake != FAKE_NONE) fakeRead = FAKE_NONE;
  if (fake == FAKE_EMPTY_COMPLETION) {  // a read that completed with 0 bytes
    *transferred = 0;
    return TRUE;
  }
  const BOOL result = GetOverlappedResult(file, overlapped, transferred, wait);
  const DWORD error = GetLastError();
  if (fake == FAKE_COMPLETION_AFTER_LOOK && !result && error == ERROR_IO_INCOMPLETE) {
    // Still under way at the look; it completes now, before the branch resets the event.
    WritePipeClient(writer, SampleRequest(7, 214, 0));
    WaitForSingleObject(overlapped->hEvent, 3000);
  }
  SetLastError(error);
  return result;
}

HANDLE flushRelease;  // lets a flush that ignores the disconnect return

DWORD WINAPI CloseEndpoint(LPVOID runtime) {
  ClosePipeEndpoint(static_cast<TrayRuntime*>(runtime));
  return 0;
}

int HandleIsOpen(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) ? 1 : 0;
}

class PipeEndpoint : public ::testing::Test {
 protected:
  void SetUp() override {
    DiagCaptureStart();
    createCalls.clear();
    failFirstCreateWith = 0;
    readsIssued = 0;
    floodReads = 0;
    floodDelivered = 0;
    secondReads = 0;
    outstandingRead = nullptr;
    connectBeforeNextRead = false;
    lateClient = nullptr;
    fakeRead = FAKE_NONE;
    target = nullptr;
    writer = nullptr;
    ASSERT_EQ(HarnessStart(&harness), 1);
    runtime = harness.runtime;
  }
  void TearDown() override {
    for (HANDLE client : clients) CloseHandle(client);
    if (lateClient != nullptr) CloseHandle(lateClient);
    PipeEndpointSetReadFunction(nullptr);
    PipeBranchesSetResultFunction(nullptr);
    PipeEndpointSetFlushBound(0);
    PipeEndpointSetFlushFunction(nullptr);
    PipeEndpointSetCloseWaitFunction(nullptr);
    if (flushRelease != nullptr) {
      SetEvent(flushRelease);  // a flush thread left behind returns
      Sleep(50);
      CloseHandle(flushRelease);
      flushRelease = nullptr;
    }
    HarnessStop(&harness);
    if (squatter != nullptr) CloseHandle(squatter);
    if (connectOnly != nullptr) CloseHandle(connectOnly);
    PipeCreateSetFunction(nullptr);
    SecurityFailNth(0);
    DiagCaptureStop();
  }

  HANDLE Client() {
    HANDLE client = ConnectPipeClient(kWaitMs);
    if (client != nullptr) clients.push_back(client);
    return client;
  }
  void DropClient(HANDLE client) {
    for (size_t i = 0; i < clients.size(); ++i) {
      if (clients[i] == client) clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
    }
    CloseHandle(client);
  }
  // Closes the worker's events in slots 1 to 5, so that only the runtime's handles remain.
  void CloseSlots() {
    for (HANDLE& slot : harness.slots) {
      if (slot != nullptr) CloseHandle(slot);
      slot = nullptr;
    }
  }
  // The lengths of the requests of `msgType` that intake saw in reads, in the order of their lines.
  std::vector<uint32_t> HandledLengths(int msgType) {
    std::vector<uint32_t> lengths;
    const std::wstring start = L"<veskel> Request Len = ";
    const std::wstring ending = L"msg type = " + std::to_wstring(msgType);
    for (const std::wstring& line : DiagCapturedLines()) {
      if (line.rfind(start, 0) == 0 && line.size() >= ending.size() &&
          line.compare(line.size() - ending.size(), ending.size(), ending) == 0) {
        lengths.push_back(static_cast<uint32_t>(wcstoul(line.c_str() + start.size(), nullptr, 10)));
      }
    }
    return lengths;
  }
  // How many requests of `msgType` intake saw in reads.
  int HandledRequests(int msgType) { return static_cast<int>(HandledLengths(msgType).size()); }

  EndpointHarness harness = {};
  TrayRuntime* runtime = nullptr;
  std::vector<HANDLE> clients;
  HANDLE squatter = nullptr;     // another process's pipe of our name
  HANDLE connectOnly = nullptr;  // the one pipe event that exists
};

TEST_F(PipeEndpoint, OpensThePipeAsTheServiceExpects) {
  PipeCreateSetFunction(RecordingCreateNamedPipe);
  ASSERT_EQ(OpenPipeEndpoint(runtime), 1);
  ASSERT_EQ(createCalls.size(), 1u);
  const CreateCall& call = createCalls[0];
  EXPECT_EQ(call.name, PIPE_NAME);
  EXPECT_EQ(call.openMode, 0x40080003u) << "duplex, first instance, overlapped";
  EXPECT_EQ(call.pipeMode, 0x8u) << "byte mode, refusing remote clients";
  EXPECT_EQ(call.maxInstances, 255u);
  EXPECT_EQ(call.outBuffer, 4096u);
  EXPECT_EQ(call.inBuffer, 4096u);
  EXPECT_EQ(call.timeout, 0u);
  EXPECT_EQ(call.attributesLength, sizeof(SECURITY_ATTRIBUTES));
  EXPECT_FALSE(call.inherit);
  std::vector<ExpectedEntry> given = ExpectedObjectDacl(0x10000000 /* GENERIC_ALL */, kFileMapping);
  for (ExpectedEntry& entry : given) entry.mapped = entry.generic;
  EXPECT_EQ(CompareDacl(call.dacl, given), "");

  // The DACL as the pipe keeps it.
  DWORD error = 1;
  BOOL present = FALSE;
  const std::vector<DaclEntry> stored = ReadObjectDacl(runtime->pipe, &error, &present);
  ASSERT_EQ(error, 0u);
  EXPECT_TRUE(present);
  EXPECT_EQ(CompareDacl(stored, ExpectedObjectDacl(0x10000000 /* GENERIC_ALL */, kFileMapping)), "");

  DWORD flags = HANDLE_FLAG_INHERIT;
  ASSERT_TRUE(GetHandleInformation(runtime->pipe, &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);

  // Listening, nobody there yet; the records' events are the worker's named events.
  EXPECT_FALSE(runtime->connected);
  EXPECT_EQ(WaitForSingleObject(harness.slots[SLOT_PIPE_CONNECT], 0), static_cast<DWORD>(WAIT_TIMEOUT));
  const struct { HANDLE mine; int slot; } pairs[] = {{runtime->connectOverlapped.hEvent, SLOT_PIPE_CONNECT},
                                                     {runtime->writeOverlapped.hEvent, SLOT_PIPE_WRITE},
                                                     {runtime->readOverlapped.hEvent, SLOT_PIPE_READ}};
  for (const auto& pair : pairs) {
    ASSERT_NE(pair.mine, nullptr);
    EXPECT_NE(pair.mine, harness.slots[pair.slot]) << "a second handle, not the slot's";
    ACCESS_MASK access = 0;
    ASSERT_EQ(HandleGrantedAccess(pair.mine, &access), 1) << "the handle's access cannot be read";
    EXPECT_EQ(access, 0x100002u) << "SYNCHRONIZE | EVENT_MODIFY_STATE, slot " << pair.slot;
    ASSERT_TRUE(SetEvent(pair.mine));
    EXPECT_EQ(WaitForSingleObject(harness.slots[pair.slot], 0), WAIT_OBJECT_0) << "slot " << pair.slot;
    ResetEvent(pair.mine);
  }

  ASSERT_NE(Client(), nullptr);
  EXPECT_EQ(WaitForSingleObject(harness.slots[SLOT_PIPE_CONNECT], kWaitMs), WAIT_OBJECT_0);
}

// Where CreateNamedPipeW does not know PIPE_REJECT_REMOTE_CLIENTS it reports an invalid
// parameter (Windows XP): then, and only then, the pipe is created again without the flag.
TEST_F(PipeEndpoint, RemoteRefusalFallsBackOnlyForAnInvalidParameter) {
  const struct {
    DWORD firstError;
    int result;
    std::vector<DWORD> modes;
  } cases[] = {
      {0, 1, {0x8}},
      {ERROR_INVALID_PARAMETER, 1, {0x8, 0x0}},
      {ERROR_ACCESS_DENIED, 0, {0x8}},
  };
  PipeCreateSetFunction(RecordingCreateNamedPipe);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "first call fails with " << c.firstError);
    createCalls.clear();
    failFirstCreateWith = c.firstError;
    EXPECT_EQ(OpenPipeEndpoint(runtime), c.result);
    ASSERT_EQ(createCalls.size(), c.modes.size());
    for (size_t i = 0; i < c.modes.size(); ++i) {
      EXPECT_EQ(createCalls[i].pipeMode, c.modes[i]) << "call " << i;
      EXPECT_EQ(createCalls[i].openMode, 0x40080003u) << "call " << i;
      EXPECT_EQ(createCalls[i].maxInstances, 255u) << "call " << i;
      EXPECT_FALSE(createCalls[i].inherit) << "call " << i;
      // The retry carries the first creation's DACL, entry by entry.
      const std::vector<DaclEntry>& dacl = createCalls[i].dacl;
      const std::vector<DaclEntry>& first = createCalls[0].dacl;
      ASSERT_EQ(dacl.size(), first.size()) << "call " << i;
      for (size_t entry = 0; entry < dacl.size(); ++entry) {
        EXPECT_EQ(dacl[entry].type, first[entry].type) << "call " << i << ", entry " << entry;
        EXPECT_EQ(dacl[entry].sid, first[entry].sid) << "call " << i << ", entry " << entry;
        EXPECT_EQ(dacl[entry].mask, first[entry].mask) << "call " << i << ", entry " << entry;
      }
    }
    std::vector<ExpectedEntry> given = ExpectedObjectDacl(0x10000000 /* GENERIC_ALL */, kFileMapping);
    for (ExpectedEntry& entry : given) entry.mapped = entry.generic;
    EXPECT_EQ(CompareDacl(createCalls[0].dacl, given), "");
    EXPECT_EQ(runtime->pipe != INVALID_HANDLE_VALUE, c.result == 1);
    ClosePipeEndpoint(runtime);
    EXPECT_EQ(runtime->pipe, INVALID_HANDLE_VALUE);
  }
}

TEST_F(PipeEndpoint, ATakenNameFailsTheOpenAndCloseTouchesNoPipe) {
  squatter = CreateNamedPipeW(PIPE_NAME, PIPE_ACCESS_DUPLEX, 0, 1 /* no second instance */, 4096, 4096, 0, nullptr);
  ASSERT_NE(squatter, INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenPipeEndpoint(runtime), 0);
  EXPECT_EQ(runtime->pipe, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(runtime->connected);
  const HANDLE events[] = {runtime->connectOverlapped.hEvent, runtime->writeOverlapped.hEvent,
                           runtime->readOverlapped.hEvent};
  for (HANDLE event : events) ASSERT_NE(event, nullptr);

  ClosePipeEndpoint(runtime);
  for (HANDLE event : events) EXPECT_FALSE(HandleIsOpen(event));
  EXPECT_EQ(runtime->connectOverlapped.hEvent, nullptr);
  DWORD instances = 0;
  EXPECT_TRUE(GetNamedPipeInfo(squatter, nullptr, nullptr, nullptr, &instances)) << "the other pipe was touched";
  EXPECT_TRUE(DiagCapturedLines().empty());
}

TEST_F(PipeEndpoint, AMissingEventFailsTheOpenAndOnlyOpenedEventsAreClosed) {
  CloseSlots();
  connectOnly = CreateEventW(nullptr, TRUE, FALSE, EVENT_PIPE_CONNECT);
  ASSERT_NE(connectOnly, nullptr);
  PipeCreateSetFunction(RecordingCreateNamedPipe);

  EXPECT_EQ(OpenPipeEndpoint(runtime), 0);
  EXPECT_EQ(runtime->pipe, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(createCalls.empty()) << "a pipe was created without its events";
  HANDLE opened = runtime->connectOverlapped.hEvent;
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(runtime->writeOverlapped.hEvent, nullptr);
  EXPECT_EQ(runtime->readOverlapped.hEvent, nullptr);

  ClosePipeEndpoint(runtime);
  EXPECT_FALSE(HandleIsOpen(opened));
  EXPECT_TRUE(HandleIsOpen(connectOnly));
}

TEST_F(PipeEndpoint, AFailedSecurityBuildChangesNothing) {
  PipeCreateSetFunction(RecordingCreateNamedPipe);
  SecurityFailNth(2);  // after the owner query: no diagnostic
  EXPECT_EQ(OpenPipeEndpoint(runtime), 0);
  EXPECT_EQ(runtime->pipe, nullptr);
  EXPECT_EQ(runtime->connectOverlapped.hEvent, nullptr);
  EXPECT_TRUE(createCalls.empty());
  ClosePipeEndpoint(runtime);
  EXPECT_TRUE(DiagCapturedLines().empty());
}

// ListenForClient on a plain pipe of the test's own, so that a client can come first.
TEST_F(PipeEndpoint, ListeningHandlesClientsThatCameFirst) {
  enum Before { NOBODY, CONNECTED, CONNECTED_AND_LEFT };
  const struct {
    Before before;
    int result;
    bool eventSet;
    const char* what;
  } cases[] = {
      {NOBODY, 1, false, "nobody there: the connect is under way"},
      {CONNECTED, 0, true, "connected before: ERROR_PIPE_CONNECTED"},
      {CONNECTED_AND_LEFT, 1, false, "connected and closed: ERROR_NO_DATA, listening again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE pipe = CreateNamedPipeW(PIPE_NAME, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, 0, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    OVERLAPPED connect = {};
    connect.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE early = c.before == NOBODY ? nullptr : ConnectPipeClient(kWaitMs);
    if (c.before != NOBODY) {
      ASSERT_NE(early, nullptr);
    }
    if (c.before == CONNECTED_AND_LEFT) {
      CloseHandle(early);
      early = nullptr;
    }

    EXPECT_EQ(ListenForClient(pipe, &connect), c.result);
    EXPECT_EQ(WaitForSingleObject(connect.hEvent, 0) == WAIT_OBJECT_0, c.eventSet);
    if (c.result == 1) {  // a client that comes now is announced by the system
      HANDLE later = ConnectPipeClient(kWaitMs);
      ASSERT_NE(later, nullptr);
      EXPECT_EQ(WaitForSingleObject(connect.hEvent, kWaitMs), WAIT_OBJECT_0);
      CloseHandle(later);
    }
    if (early != nullptr) CloseHandle(early);
    CloseHandle(connect.hEvent);
    CloseHandle(pipe);
  }
  EXPECT_TRUE(DiagCapturedLines().empty());
}

// An error that none of the table's rows expects: no client counts as connected, no event is
// set, and one line names the error.
TEST_F(PipeEndpoint, AnUnexpectedListeningErrorIsNoConnection) {
  HANDLE notAPipe = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(notAPipe, nullptr);
  OVERLAPPED connect = {};
  connect.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(ListenForClient(notAPipe, &connect), -1);
  EXPECT_EQ(WaitForSingleObject(connect.hEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_EQ(DiagCapturedLines().size(), 1u);
  EXPECT_EQ(DiagCountLinesStartingWith(L"<Tray> ERROR:: listening on the pipe failed: "), 1);
  EXPECT_NE(DiagCapturedLines()[0].back(), L' ') << "the error code is missing";
  CloseHandle(connect.hEvent);
  CloseHandle(notAPipe);
}

// A pipe on which listening fails can never serve a client: at the first listen the open
// fails, and when listening again after a client the pipe is closed, which ends the run. The
// handle comes from the pipe-creation seam, which makes it a handle on which the connect fails.
TEST_F(PipeEndpoint, AFailedListenClosesThePipe) {
  PipeCreateSetFunction(CreateNotAPipe);
  {
    SCOPED_TRACE("the first listen");
    EXPECT_EQ(OpenPipeEndpoint(runtime), 0);
    EXPECT_EQ(runtime->pipe, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(runtime->connected);
    EXPECT_EQ(DiagCountLinesStartingWith(L"<Tray> ERROR:: listening on the pipe failed: "), 1);
  }
  {
    SCOPED_TRACE("listening again after a client");
    runtime->pipe = CreateServicePipe(nullptr);  // through the seam
    ASSERT_NE(runtime->pipe, nullptr);
    const HANDLE refusing = runtime->pipe;
    runtime->connected = TRUE;
    RestartListening(runtime);
    EXPECT_EQ(runtime->pipe, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(runtime->connected);
    EXPECT_FALSE(HandleIsOpen(refusing)) << "the pipe was left open";
    EXPECT_EQ(DiagCountLinesStartingWith(L"<Tray> ERROR:: listening on the pipe failed: "), 2);
  }
}

TEST_F(PipeEndpoint, AReadThatCompletesAtOnceIsHandledInTheSameCall) {
  ASSERT_EQ(OpenPipeEndpoint(runtime), 1);
  HANDLE client = Client();
  ASSERT_NE(client, nullptr);
  std::vector<uint8_t> request = SampleRequest(1, 254, 0xC3);
  PutWireU32(request.data(), 190, 40);  // connDataSize: bytes 214 to 253
  PutWireU32(request.data(), 194, 0);
  ASSERT_EQ(WritePipeClient(client, request), 1);  // there before the first read

  ASSERT_EQ(HarnessAcceptClient(&harness, kWaitMs), 1);  // StartReading runs in here
  EXPECT_TRUE(runtime->connected);
  EXPECT_EQ(DiagCountLinesStartingWith(L"<Tray> Handle Request from MIRU"), 1);
  EXPECT_EQ(DiagCountLinesStartingWith(L"<veskel> Request Len = 254, whole message len = 254, msg type = 1"), 1);
  ASSERT_NE(runtime->pending, nullptr);
  EXPECT_EQ(memcmp(&runtime->pending->header, request.data(), 214), 0);
  ASSERT_NE(runtime->pending->connData, nullptr);
  EXPECT_EQ(memcmp(runtime->pending->connData, &request[214], 40), 0);

  // The next read is outstanding on a buffer cleared for it, and its event is not left set.
  const std::vector<uint8_t> zeros(sizeof runtime->readBuffer, 0);
  EXPECT_EQ(memcmp(runtime->readBuffer, zeros.data(), zeros.size()), 0) << "read buffer not cleared";
  EXPECT_EQ(WaitForSingleObject(harness.slots[SLOT_PIPE_READ], 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_EQ(WritePipeClient(client, SampleRequest(7, 214, 0)), 1);
  ASSERT_EQ(HarnessServeRead(&harness, kWaitMs), 1) << "no read was outstanding";
  EXPECT_EQ(HandledRequests(7), 1);
  EXPECT_TRUE(runtime->connected);
}

// Reads that complete at once, one after another, as long as a client keeps the pipe full: one
// call of StartReading hands at most 16 of them to intake; the next one stays completed with
// its event set, so that the wait comes round (to the quit first, if it is set) and then reports
// it to the read branch. Across the turns every read is handled once, in order, and reading
// goes on with one read outstanding. The write event, set from outside and served first (its
// slot ranks higher), must not start a read over the one left for the read branch.
TEST_F(PipeEndpoint, ReadsThatCompleteAtOnceGoBackToTheWaitAfterSixteen) {
  const struct {
    int queued;        // reads that complete at once
    size_t firstTurn;  // of them handled before the connect branch returns
    bool readDue;      // the read event is set then
    bool writeEvent;   // the write event set and its branch run before the read branch
  } cases[] = {
      {5, 5, false, false}, {16, 16, false, false}, {17, 16, true, false}, {40, 16, true, false},
      {17, 16, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.queued << " reads complete at once"
                                      << (c.writeEvent ? ", the write event set" : ""));
    DiagCaptureStart();
    PipeEndpointSetReadFunction(FloodReadFile);
    readsIssued = 0;
    floodDelivered = 0;
    floodReads = c.queued;
    ASSERT_EQ(OpenPipeEndpoint(runtime), 1);
    HANDLE client = Client();
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(HarnessAcceptClient(&harness, kWaitMs), 1);
    EXPECT_EQ(HandledLengths(7).size(), c.firstTurn);
    EXPECT_EQ(WaitForSingleObject(harness.slots[SLOT_PIPE_READ], 0) == WAIT_OBJECT_0, c.readDue);
    if (c.writeEvent) {
      ASSERT_TRUE(SetEvent(harness.slots[SLOT_PIPE_WRITE]));
      OnPipeWrite(runtime, harness.slots[SLOT_PIPE_WRITE]);
    }

    // Each later turn: the read branch's own read, and at most 16 more.
    int turns = 0;
    for (size_t before = HandledLengths(7).size();
         WaitForSingleObject(harness.slots[SLOT_PIPE_READ], 0) == WAIT_OBJECT_0 && turns < 10; ++turns) {
      ASSERT_EQ(HarnessServeRead(&harness, 0), 1);
      const size_t after = HandledLengths(7).size();
      EXPECT_LE(after - before, 17u);
      EXPECT_GE(after - before, 1u) << "a turn of the read branch handled nothing";
      before = after;
    }
    std::vector<uint32_t> expected;
    for (int i = 0; i < c.queued; ++i) expected.push_back(214 + static_cast<uint32_t>(i));
    EXPECT_EQ(HandledLengths(7), expected) << "a read lost, handled twice or out of order";
    EXPECT_EQ(readsIssued, c.queued + 1) << "one read outstanding at the end";
    EXPECT_TRUE(runtime->connected);

    // The one outstanding read serves the client's next write.
    ASSERT_EQ(WritePipeClient(client, SampleRequest(7, 300, 0)), 1);
    ASSERT_EQ(HarnessServeRead(&harness, kWaitMs), 1);
    EXPECT_EQ(HandledLengths(7).size(), expected.size() + 1);
    ClosePipeEndpoint(runtime);
    DropClient(client);
  }
}

// A client that wrote and went away before the first read: its request is still handled, then
// the endpoint listens again on the same instance and serves the next client.
TEST_F(PipeEndpoint, AClientThatLeftIsFollowedByTheNextOne) {
  ASSERT_EQ(OpenPipeEndpoint(runtime), 1);
  HANDLE first = Client();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(WritePipeClient(first, SampleRequest(7, 214, 0)), 1);
  DropClient(first);

  ASSERT_EQ(HarnessAcceptClient(&harness, kWaitMs), 1);
  EXPECT_EQ(HandledRequests(7), 1);
  EXPECT_FALSE(runtime->connected) << "the read after the client left must restart listening";
  EXPECT_EQ(DiagCountLinesStartingWith(L"<Tray> ERROR::"), 0);

  HANDLE second = Client();
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(HarnessAcceptClient(&harness, kWaitMs), 1);
  EXPECT_TRUE(runtime->connected);
  ASSERT_EQ(WritePipeClient(second, SampleRequest(7, 220, 0)), 1);
  ASSERT_EQ(HarnessServeRead(&harness, kWaitMs), 1);
  EXPECT_EQ(HandledRequests(7), 2);
}

// A client that goes away while a read is outstanding: the read fails, listening restarts.
TEST_F(PipeEndpoint, AClientGoneDuringAnOutstandingReadRestartsListening) {
  ASSERT_EQ(OpenPipeEndpoint(runtime), 1);
  HANDLE first = Client();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(HarnessAcceptClient(&harness, kWaitMs), 1);
  EXPECT_TRUE(runtime->connected);
  DropClient(first);
  ASSERT_EQ(HarnessServeRead(&harness, kWaitMs), 1);
  EXPECT_FALSE(runtime->connected);

  HANDLE second = Client();
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(HarnessAcceptClient(&harness, kWaitMs), 1);
  ASSERT_EQ(WritePipeClient(second, SampleRequest(7, 214, 0)), 1);
  ASSERT_EQ(HarnessServeRead(&harness, kWaitMs), 1);
  EXPECT_EQ(HandledRequests(7), 1);
}

// A write to a client that has gone fails at once: the reply is lost, the endpoint listens again.
TEST_F(PipeEndpoint, AWriteToAClientThatLeftRestartsListening) {
  ASSERT_EQ(OpenPipeEndpoint(runtime), 1);
  HANDLE first = Client();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(HarnessAcceptClient(&harness, kWaitMs), 1);
  DropClient(first);
  memcpy(runtime->writeBuffer, SampleRequest(0, 214, 0).data(), 214);
  runtime->writeCount = 214;
  EXPECT_EQ(WriteReply(runtime), 0);
  EXPECT_FALSE(runtime->connected);
  EXPECT_EQ(WaitForSingleObject(harness.slots[SLOT_PIPE_WRITE], 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_NE(Client(), nullptr);
  EXPECT_EQ(WaitForSingleObject(harness.slots[SLOT_PIPE_CONNECT], kWaitMs), WAIT_OBJECT_0);
}

// A read that completes with 0 bytes restarts listening. A client that connects before the
// branch could read again must get one read, not one from the read branch (pending while
// `connected` is 0) and a second one on the same record from the connect branch.
TEST_F(PipeEndpoint, AnEmptyReadThenAnImmediateConnectStartsOneRead) {
  PipeEndpointSetReadFunction(RecordingReadFile);
  PipeBranchesSetResultFunction(FakingOverlappedResult);
  ASSERT_EQ(OpenPipeEndpoint(runtime), 1);
  ASSERT_NE(Client(), nullptr);
  ASSERT_EQ(HarnessAcceptClient(&harness, kWaitMs), 1);
  ASSERT_EQ(readsIssued, 1);

  target = &runtime->readOverlapped;
  fakeRead = FAKE_EMPTY_COMPLETION;
  connectBeforeNextRead = true;
  ASSERT_TRUE(SetEvent(harness.slots[SLOT_PIPE_READ]));
  ASSERT_EQ(HarnessServeRead(&harness, kWaitMs), 1);
  EXPECT_FALSE(runtime->connected) << "the restart found nobody there";
  if (connectBeforeNextRead) {  // no read came: the client connects just after the branch
    connectBeforeNextRead = false;
    lateClient = ConnectPipeClient(kWaitMs);
  }
  ASSERT_NE(lateClient, nullptr);
  ASSERT_EQ(HarnessAcceptClient(&harness, kWaitMs), 1);
  EXPECT_TRUE(runtime->connected);
  EXPECT_EQ(secondReads, 0) << "a second read was started on the read record";
  EXPECT_EQ(readsIssued, 2) << "one read for the first client, one for the next";

  // The one read serves the new client.
  ASSERT_EQ(WritePipeClient(lateClient, SampleRequest(7, 214, 0)), 1);
  ASSERT_EQ(HarnessServeRead(&harness, kWaitMs), 1);
  EXPECT_EQ(HandledRequests(7), 1);
  EXPECT_EQ(secondReads, 0);
}

// The read event set from outside while the read is under way, and the read completing just
// after the branch looked: the branch resets the event and looks again, so the request is
// handled now instead of lying in a completed read that no event announces any more.
TEST_F(PipeEndpoint, ACompletionJustAfterTheLookIsNotLost) {
  PipeBranchesSetResultFunction(FakingOverlappedResult);
  ASSERT_EQ(OpenPipeEndpoint(runtime), 1);
  writer = Client();
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(HarnessAcceptClient(&harness, kWaitMs), 1);

  target = &runtime->readOverlapped;
  fakeRead = FAKE_COMPLETION_AFTER_LOOK;
  ASSERT_TRUE(SetEvent(harness.slots[SLOT_PIPE_READ]));
  ASSERT_EQ(HarnessServeRead(&harness, kWaitMs), 1);
  EXPECT_EQ(fakeRead, FAKE_NONE) << "the branch never looked at the read";
  EXPECT_EQ(HandledRequests(7), 1) << "the completed read was not handled";
  EXPECT_TRUE(runtime->connected);

  // And reading goes on: the next request is served through the event as usual.
  ASSERT_EQ(WritePipeClient(writer, SampleRequest(7, 220, 0)), 1);
  ASSERT_EQ(HarnessServeRead(&harness, kWaitMs), 1);
  EXPECT_EQ(HandledRequests(7), 2);
}

// The close flushes the last reply for the client, but for a bounded time only: a client that
// neither reads nor closes is cut off when the bound has passed (here shortened), and a client
// that reads within the bound gets the whole reply and the close ends with its read. The bound
// is one for the whole close: a flush whose thread does not return after the disconnect gets
// at most a second more, never a second bound.
BOOL WINAPI FlushThatIgnoresTheDisconnect(HANDLE) {
  WaitForSingleObject(flushRelease, 30000);
  return TRUE;
}

TEST_F(PipeEndpoint, TheCloseWaitsForTheClientToReadOnlyWithinItsBound) {
  const struct {
    const char* what;
    DWORD boundMs;    // 0: the real one
    DWORD readAfterMs;  // the client reads this long after the close began; 0: never
    bool flushIgnoresTheDisconnect;
  } cases[] = {
      {"a client that never reads is cut off", 300, 0, false},
      {"a client that reads within the bound gets the reply", 0, 500, false},
      {"a flush that outlives the disconnect holds the close 1 s more at most", 4000, 0, true},
  };
  flushRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(flushRelease, nullptr);
  const std::vector<uint8_t> reply = SampleRequest(1, 320, 0x5A);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PipeEndpointSetFlushBound(c.boundMs);
    PipeEndpointSetFlushFunction(c.flushIgnoresTheDisconnect ? FlushThatIgnoresTheDisconnect : nullptr);
    ASSERT_EQ(OpenPipeEndpoint(runtime), 1);
    HANDLE client = Client();
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(HarnessAcceptClient(&harness, kWaitMs), 1);
    memcpy(runtime->writeBuffer, reply.data(), reply.size());
    runtime->writeCount = static_cast<DWORD>(reply.size());
    ASSERT_EQ(WriteReply(runtime), 1);

    const DWORD closeStart = GetTickCount();
    HANDLE closer = CreateThread(nullptr, 0, CloseEndpoint, runtime, 0, nullptr);
    ASSERT_NE(closer, nullptr);
    std::vector<uint8_t> received(4096);
    DWORD count = 0;
    if (c.readAfterMs != 0) {
      Sleep(c.readAfterMs);
      if (!ReadFile(client, received.data(), static_cast<DWORD>(received.size()), &count, nullptr)) count = 0;
    }
    // 10 s: far below the real bound of 60 s, far above the shortened one.
    const DWORD closed = WaitForSingleObject(closer, 10000);
    const DWORD closeTook = GetTickCount() - closeStart;
    EXPECT_EQ(closed, WAIT_OBJECT_0) << "the close still waits for the client";
    if (c.flushIgnoresTheDisconnect) {
      // The bound, then at most FLUSH_RETURN_MS for the thread (a second bound would be 8 s).
      EXPECT_GE(closeTook + 50, c.boundMs) << "the close did not wait for the client";
      EXPECT_LE(closeTook, c.boundMs + FLUSH_RETURN_MS + 1000) << "the close waited twice";
    }
    if (c.readAfterMs == 0) {
      EXPECT_FALSE(ReadFile(client, received.data(), static_cast<DWORD>(received.size()), &count, nullptr))
          << "the client was not cut off";
      count = 0;
    } else {
      received.resize(count);
      EXPECT_EQ(received, reply);
    }
    DropClient(client);  // ends a flush still blocked, should the close not have returned
    WaitForSingleObject(closer, kWaitMs);
    CloseHandle(closer);
    EXPECT_EQ(runtime->pipe, INVALID_HANDLE_VALUE);
  }
}

// The failure reply to `request` as the format gives it: the request's header, type 0 and
// totalLength 214, every other field as it came.
std::vector<uint8_t> FailureReplyTo(const std::vector<uint8_t>& request) {
  std::vector<uint8_t> reply(request.begin(), request.begin() + 214);
  reply[0] = 0;
  PutWireU32(reply.data(), 1, 214);
  return reply;
}

// Writes the failure reply to `request` as the worker does when it gives the request up.
void WriteFailureReply(TrayRuntime* runtime, const std::vector<uint8_t>& request) {
  PendingRequest pending = {};
  memcpy(&pending.header, request.data(), sizeof pending.header);
  SendFailureReply(&pending, runtime);
}

// The reply to a request whose client has gone by the time it is written (the method's dialog
// held the worker meanwhile): the write fails, the pipe listens again, and the reply is kept.
// A client that comes after the run gets no read, only that reply if one is kept, byte for byte.
TEST_F(PipeEndpoint, AClientThatComesAfterTheRunIsNotReadFromButGetsAKeptReply) {
  const std::vector<uint8_t> request = SampleRequest(1, 214, 0);
  for (const int kept : {0, 1}) {
    SCOPED_TRACE(kept ? "a reply kept" : "no reply kept");
    DiagCaptureStart();
    ASSERT_EQ(OpenPipeEndpoint(runtime), 1);
    HANDLE first = Client();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(HarnessAcceptClient(&harness, kWaitMs), 1);
    DropClient(first);
    if (kept) {
      WriteFailureReply(runtime, request);
      EXPECT_TRUE(runtime->replyHeld) << "the reply to a client that has gone was dropped";
    } else {
      ASSERT_EQ(HarnessServeRead(&harness, kWaitMs), 1);  // the read tells of the client's end
    }
    runtime->runOver = TRUE;
    HANDLE second = Client();
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(WritePipeClient(second, SampleRequest(1, 220, 0)), 1);
    ASSERT_EQ(HarnessAcceptClient(&harness, kWaitMs), 1);
    Sleep(100);
    EXPECT_EQ(HandledRequests(1), 0) << "a client that came after the run was read from";
    DWORD available = 0;
    ASSERT_TRUE(PeekNamedPipe(second, nullptr, 0, nullptr, &available, nullptr));
    if (kept) {
      std::vector<uint8_t> received(available);
      DWORD count = 0;
      ASSERT_TRUE(available == 0 || ReadFile(second, received.data(), available, &count, nullptr));
      EXPECT_EQ(received, FailureReplyTo(request));
      EXPECT_FALSE(runtime->replyHeld);
    } else {
      EXPECT_EQ(available, 0u);
    }
    ClosePipeEndpoint(runtime);
    DropClient(second);
    runtime->runOver = FALSE;
    runtime->replyHeld = FALSE;
    DiagCaptureStop();
  }
}

// The close's waits through their seam, with the shipped bound (60 s, as the documents give
// it): the flush gets it whole; a kept reply waits that long for a client, and the flush after
// it gets what is left. The seam waits at most 2 s itself, so that nobody coming costs no more.
std::vector<DWORD> closeWaits;
DWORD WINAPI RecordingCloseWait(HANDLE handle, DWORD milliseconds) {
  closeWaits.push_back(milliseconds);
  return WaitForSingleObject(handle, milliseconds < 2000 ? milliseconds : 2000);
}

// One read of up to 4096 bytes from `client`; 0 when it fails (`bytes` then empty).
int ReadOnce(HANDLE client, std::vector<uint8_t>* bytes) {
  DWORD count = 0;
  bytes->resize(4096);
  const BOOL read = ReadFile(client, bytes->data(), 4096, &count, nullptr);
  bytes->resize(read ? count : 0);
  return read ? 1 : 0;
}

DWORD WINAPI ConnectAndRead(LPVOID received) {
  HANDLE client = ConnectPipeClient(kWaitMs);
  std::vector<uint8_t>* bytes = static_cast<std::vector<uint8_t>*>(received);
  bytes->clear();
  if (client != nullptr) {
    ReadOnce(client, bytes);
    CloseHandle(client);
  }
  return 0;
}

TEST_F(PipeEndpoint, TheCloseKeepsTheShippedBound) {
  const std::vector<uint8_t> request = SampleRequest(1, 214, 0);
  const struct {
    const char* what;
    int kept;
    int clientComes;
  } cases[] = {
      {"the flush of a reply written", 0, 1},
      {"a kept reply, a client comes", 1, 1},
      {"a kept reply, nobody comes", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    closeWaits.clear();
    PipeEndpointSetCloseWaitFunction(RecordingCloseWait);
    ASSERT_EQ(OpenPipeEndpoint(runtime), 1);
    HANDLE first = Client();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(HarnessAcceptClient(&harness, kWaitMs), 1);
    std::vector<uint8_t> received;
    HANDLE reader = nullptr;
    if (c.kept) {
      DropClient(first);
      WriteFailureReply(runtime, request);
      ASSERT_TRUE(runtime->replyHeld);
      if (c.clientComes) reader = CreateThread(nullptr, 0, ConnectAndRead, &received, 0, nullptr);
      runtime->runOver = TRUE;
      ClosePipeEndpoint(runtime);
    } else {
      WriteFailureReply(runtime, request);
      ASSERT_FALSE(runtime->replyHeld);
      runtime->runOver = TRUE;
      // The client reads what was written while the close waits for it.
      HANDLE closer = CreateThread(nullptr, 0, CloseEndpoint, runtime, 0, nullptr);
      ASSERT_NE(closer, nullptr);
      Sleep(200);
      ASSERT_TRUE(ReadOnce(first, &received));
      EXPECT_EQ(WaitForSingleObject(closer, kWaitMs), WAIT_OBJECT_0);
      CloseHandle(closer);
      DropClient(first);
    }
    if (reader != nullptr) {
      EXPECT_EQ(WaitForSingleObject(reader, kWaitMs), WAIT_OBJECT_0);
      CloseHandle(reader);
    }
    PipeEndpointSetCloseWaitFunction(nullptr);
    ASSERT_GE(closeWaits.size(), 1u);
    EXPECT_EQ(closeWaits[0], 60000u) << "the first wait of the close is not the shipped bound";
    for (DWORD asked : closeWaits) EXPECT_LE(asked, 60000u) << "a second bound";
    if (c.clientComes) {
      EXPECT_EQ(received, FailureReplyTo(request));
    }
    runtime->runOver = FALSE;
    runtime->replyHeld = FALSE;
  }
}

}  // namespace
