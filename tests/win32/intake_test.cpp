// Request intake on the real Win32 glue: which request ends up pending with which copies,
// which prompts are shown (through the shell seam), Windows 2000's event instead of a balloon,
// and that a dropped or unaffordable request leaves the pending one as it was.
#include <gtest/gtest.h>
#include <windows.h>
#include <string.h>

#include <string>
#include <vector>

#include "channel/intake.h"
#include "common/diag.h"
#include "common/heap.h"
#include "eap/eap_method.h"
#include "main/app_globals.h"
#include "support/shell_calls.h"
#include "tray/notify_icon.h"
#include "worker/event_names.h"

namespace {

// Kept at namespace level because CaptureLine receives the line and no context pointer. The tests
// share it, so SetUp empties it before each one.
std::vector<std::wstring> lines;
void CaptureLine(const wchar_t* line) { lines.push_back(line); }

// ReportVersion reads these two when it is called, so a test can switch to 5.0 after SetUp has
// installed the hook. SetUp puts 6.1 back, which is what leads to the balloon prompt.
DWORD reportedMajor = 6;
DWORD reportedMinor = 1;
BOOL WINAPI ReportVersion(OSVERSIONINFOW* info) {
  info->dwMajorVersion = reportedMajor;
  info->dwMinorVersion = reportedMinor;
  return TRUE;
}

// One request as the service would write it.
struct RequestFields {
  uint8_t msgType = REQUEST_IDENTITY;
  // Matches the other defaults exactly: a 214-byte header and a 40-byte block at offset 0 end at
  // 254. Raising blockSize to 41 alone is enough to push the block outside the request.
  uint32_t totalLength = 254;
  uint32_t eapType = EAP_TYPE_PEAP;
  const char* name = "Office LAN";
  const char* ssid = "corp-wifi";
  uint32_t ssidLength = 9;
  uint32_t blockSize = 40;  // into the type's own pair
  uint32_t blockOffset = 0;
  uint8_t fill = 0x11;      // the block's bytes
};

// Gives each test a zeroed runtime with a real window and two method tables that carry just a type
// number. No EAP library is loaded; the tests tell the tables apart by address.
class Intake : public ::testing::Test {
 protected:
  void SetUp() override {
    lines.clear();
    DiagSetSink(CaptureLine);
    StartRecordingShellCalls();
    reportedMajor = 6;
    reportedMinor = 1;
    SetVersionReportForTest(ReportVersion);
    AppInstance = GetModuleHandleW(nullptr);
    // Zeroed memory means no pending request and no counted bytes at the start, and zeros in the
    // parts of the read buffer that Put does not write.
    runtime = static_cast<TrayRuntime*>(HeapAllocZeroed(sizeof *runtime));
    ASSERT_NE(runtime, nullptr);
    window = CreateWindowExW(0, L"STATIC", L"intake test", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    peap.typeId = EAP_TYPE_PEAP;
    tls.typeId = EAP_TYPE_TLS;
    runtime->window = window;
    runtime->peapTable = &peap;
    runtime->tlsTable = &tls;
  }
  void TearDown() override {
    // Ends a simulated allocation failure that a test may have left armed by stopping early at a
    // failed assertion.
    HeapFailNth(0);
    // TearDown also runs after a failed assertion in SetUp, so runtime and window may still be
    // null here. The pending request is freed first because its pointer is stored inside runtime.
    if (runtime != nullptr) {
      FreePendingRequest(runtime->pending);
      HeapRelease(runtime);
    }
    if (window != nullptr) DestroyWindow(window);
    SetVersionReportForTest(nullptr);
    StopRecordingShellCalls();
    DiagSetSink(nullptr);
  }

  // Writes the request at `at` of the read buffer; the rest of the buffer stays as it is.
  void Put(uint32_t at, const RequestFields& fields) {
    RequestHeader* h = reinterpret_cast<RequestHeader*>(runtime->readBuffer + at);
    memset(h, 0, HEADER_SIZE);
    h->msgType = fields.msgType;
    SetLe32(&h->totalLength, fields.totalLength);
    SetLe32(&h->opaqueA, 0xA1A2A3A4);
    SetLe32(&h->eapType, fields.eapType);
    // strncpy fills the rest of the field with zeros, but a name as long as the field or longer
    // would be stored without a terminator.
    strncpy(h->connectionName, fields.name, sizeof h->connectionName);
    strncpy(h->ssid, fields.ssid, sizeof h->ssid);
    SetLe32(&h->ssidLength, fields.ssidLength);
    // The message type decides which size and offset pair is written. The other pair keeps the
    // zeros from memset and so describes no block.
    const int ui = fields.msgType == REQUEST_INTERACTIVE_UI;
    SetLe32(ui ? &h->uiDataSize : &h->connDataSize, fields.blockSize);
    SetLe32(ui ? &h->uiDataOffset : &h->connDataOffset, fields.blockOffset);
    // Computed in 64 bits so that the deliberately bad offsets do not wrap: 0xFFFFFFF0 gives a
    // position far past the buffer, and the loop below then writes nothing.
    const uint64_t blockAt = uint64_t{at} + HEADER_SIZE + fields.blockOffset;
    // The second condition keeps the fixture inside the read buffer when a test declares a huge
    // block, such as a size of 0xFFFFFFF8.
    for (uint64_t i = 0; i < fields.blockSize && blockAt + i < PIPE_BUFFER_SIZE; ++i) {
      runtime->readBuffer[blockAt + i] = fields.fill;
    }
  }

  // A first request accepted and the recordings forgotten: the pending one to keep intact.
  PendingRequest* AcceptFirst() {
    RequestFields first;
    first.name = "First";
    Put(0, first);
    // EXPECT rather than ASSERT, since gtest's fatal assertions cannot be used in a function that
    // returns a value.
    EXPECT_EQ(AcceptIdentityRequest(runtime, runtime->readBuffer), 1);
    StartRecordingShellCalls();
    lines.clear();
    return runtime->pending;
  }

  TrayRuntime* runtime = nullptr;
  HWND window = nullptr;
  EapMethodTable peap = {};
  EapMethodTable tls = {};
};

std::wstring BalloonText(const ShellCall& call) { return call.data.szInfo; }

TEST_F(Intake, SecondRequestOfAReadReplacesTheFirstAndIsPromptedWithTheReenterWording) {
  RequestFields identity;  // 254 bytes, 40 bytes of connection data
  RequestFields interactive;
  interactive.msgType = REQUEST_INTERACTIVE_UI;
  interactive.totalLength = 280;
  interactive.eapType = EAP_TYPE_TLS;
  interactive.name = "Lab";
  interactive.blockSize = 50;
  interactive.blockOffset = 16;
  interactive.fill = 0x22;
  Put(0, identity);
  Put(254, interactive);
  runtime->readCount = 534;

  const DWORD before = GetTickCount();
  EXPECT_EQ(HandleRequestBatch(runtime), 1);

  const std::vector<std::wstring> expectedLines = {
      L"<Tray> Handle Request from MIRU",
      L"<veskel> Request Len = 254, whole message len = 534, msg type = 1",
      L"<Veskel::tray> Got Identity request",
      L"<veskel> Request Len = 280, whole message len = 280, msg type = 2",
      L"<Veskel::tray> Got Interactive UI request",
  };
  EXPECT_EQ(lines, expectedLines);
  EXPECT_EQ(runtime->readCount, 0u);
  EXPECT_EQ(runtime->writeCount, 0u) << "the replaced request gets no reply";

  PendingRequest* pending = runtime->pending;
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(memcmp(&pending->header, runtime->readBuffer + 254, HEADER_SIZE), 0);
  EXPECT_EQ(pending->connData, nullptr);
  ASSERT_NE(pending->uiData, nullptr);
  EXPECT_EQ(std::vector<BYTE>(pending->uiData, pending->uiData + 50), std::vector<BYTE>(50, 0x22));
  EXPECT_EQ(pending->methodTable, &tls);
  EXPECT_EQ(pending->window, window);
  EXPECT_EQ(pending->promptShown, TRUE);
  EXPECT_LE(pending->arrivalTick - before, GetTickCount() - before);
  EXPECT_EQ(pending->shownTick, pending->arrivalTick) << "the first show is at the arrival";
  EXPECT_EQ(pending->userDataOut, nullptr);
  EXPECT_EQ(pending->identity, nullptr);
  EXPECT_EQ(pending->uiDataOut, nullptr);

  // One prompt for the read, for the request it left pending: icon and balloon once.
  const std::vector<ShellCall>& calls = RecordedShellCalls();
  ASSERT_EQ(calls.size(), 3u) << "icon, version and balloon, once";
  EXPECT_EQ(calls[0].message, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(calls[1].message, static_cast<DWORD>(NIM_SETVERSION));
  EXPECT_EQ(calls[2].message, static_cast<DWORD>(NIM_MODIFY));
  EXPECT_EQ(std::wstring(calls[2].data.szInfoTitle), L"Lab");
  EXPECT_EQ(BalloonText(calls[2]), L"Click to re-enter credentials to connect to corp-wifi");
  EXPECT_EQ(calls[2].data.dwInfoFlags, static_cast<DWORD>(NIIF_USER)) << "a request's first show has its sound";
  for (const ShellCall& call : calls) EXPECT_EQ(call.data.hWnd, window);
}

TEST_F(Intake, EapTypeSelectsTheMethodTable) {
  struct {
    uint32_t eapType;
    // Just 25 selects the PEAP table. Unknown types, 0 and the largest value included, fall to the
    // EAP-TLS table instead of being refused.
    bool peap;
  } const cases[] = {{25, true}, {13, false}, {21, false}, {0, false}, {0xFFFFFFFF, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.eapType);
    RequestFields fields;
    fields.eapType = c.eapType;
    Put(0, fields);
    ASSERT_EQ(AcceptIdentityRequest(runtime, runtime->readBuffer), 1);
    EXPECT_EQ(runtime->pending->methodTable, c.peap ? &peap : &tls);
  }
}

TEST_F(Intake, RequestCutShortByTheReadIsTakenWithZerosThenTheReadStops) {
  RequestFields fields;  // declares 400 bytes; its block is bytes 250 to 349
  fields.totalLength = 400;
  fields.blockSize = 100;
  fields.blockOffset = 36;
  fields.fill = 0x5A;
  Put(0, fields);
  memset(runtime->readBuffer + 300, 0, 100);  // what the read did not deliver
  runtime->readCount = 300;

  HandleRequestBatch(runtime);

  ASSERT_NE(runtime->pending, nullptr);
  std::vector<BYTE> expected(50, 0x5A);
  expected.resize(100, 0);
  EXPECT_EQ(std::vector<BYTE>(runtime->pending->connData, runtime->pending->connData + 100), expected);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), L"<veskel> ERROR:: incomplete request");
  EXPECT_EQ(RecordedShellCalls().size(), 3u);  // icon, version, balloon
}

TEST_F(Intake, RequestWithoutItsBlockIsAcceptedWithNoCopy) {
  RequestFields fields;
  fields.msgType = REQUEST_INTERACTIVE_UI;
  fields.totalLength = HEADER_SIZE;
  fields.blockSize = 0;
  fields.blockOffset = 0xFFFFFFF0;  // not read when the size is 0
  Put(0, fields);
  ASSERT_EQ(AcceptInteractiveUiRequest(runtime, runtime->readBuffer), 1);
  EXPECT_EQ(runtime->pending->uiData, nullptr);
  EXPECT_EQ(runtime->pending->connData, nullptr);
}

// The pending request must be exactly as before: same record, same header, same block, and
// no prompt shown for the failed one.
void ExpectUntouched(const TrayRuntime* runtime, const PendingRequest* kept) {
  EXPECT_EQ(runtime->pending, kept);
  EXPECT_STREQ(runtime->pending->header.connectionName, "First");
  ASSERT_NE(runtime->pending->connData, nullptr);
  // Index 39 is the last byte of the first request's 40-byte block. In cases that write a new
  // request over the same place in the read buffer, this and the name also prove that the pending
  // request holds its own copies.
  EXPECT_EQ(runtime->pending->connData[39], 0x11);
  EXPECT_EQ(RecordedShellCalls().size(), 0u);
}

TEST_F(Intake, RequestWhoseBlockLiesOutsideItIsDroppedAndTheBatchGoesOn) {
  struct {
    const char* what;
    // In 32 bits, 0xFFFFFFF0 + 0x20 comes to 0x10 and 0xFFFFFFF8 + 8 comes to 0, so both would
    // seem to fit if the sum were allowed to wrap. In the fourth case the block ends at 1214 of
    // 2000 declared bytes, but at 4214 counted from the start of the buffer.
    uint32_t at, totalLength, blockSize, blockOffset;
  } const cases[] = {
      {"one byte past totalLength", 0, 254, 41, 0},
      {"an offset that wraps around", 0, 4096, 0x20, 0xFFFFFFF0},
      {"a size that wraps around", 0, 4096, 0xFFFFFFF8, 8},
      {"inside the declared length but past the buffer", 3000, 2000, 1000, 0},
      {"a request shorter than its header with a block", 0, 100, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round accepts a fresh first request, so a case is judged against its own pending record
    // and not one left by the case before.
    PendingRequest* kept = AcceptFirst();
    RequestFields bad;
    bad.name = "Bad";
    bad.totalLength = c.totalLength;
    bad.blockSize = c.blockSize;
    bad.blockOffset = c.blockOffset;
    bad.fill = 0x33;
    Put(c.at, bad);
    EXPECT_EQ(AcceptIdentityRequest(runtime, runtime->readBuffer + c.at), 0);
    const std::vector<std::wstring> expectedLines = {
        L"<Veskel::tray> Got Identity request",
        L"<Veskel::tray> Request dropped: its data block lies outside it"};
    EXPECT_EQ(lines, expectedLines);
    ExpectUntouched(runtime, kept);
  }

  // In a batch, the request after the dropped one is still taken.
  memset(runtime->readBuffer, 0, sizeof runtime->readBuffer);
  RequestFields bad;
  // The length stays 254 while the block would end at 255. The batch must still step by the
  // declared length to find the next request at 254.
  bad.blockSize = 41;
  RequestFields good;
  good.msgType = REQUEST_INTERACTIVE_UI;
  good.name = "Good";
  Put(0, bad);
  Put(254, good);
  runtime->readCount = 508;
  HandleRequestBatch(runtime);
  ASSERT_NE(runtime->pending, nullptr);
  // The name was "First" after the loop above, so "Good" can only come from the second request of
  // this batch.
  EXPECT_STREQ(runtime->pending->header.connectionName, "Good");
}

TEST_F(Intake, RequestOutsideTheReadBufferIsDropped) {
  PendingRequest* kept = AcceptFirst();
  BYTE elsewhere[HEADER_SIZE] = {REQUEST_IDENTITY, HEADER_SIZE};
  EXPECT_EQ(AcceptIdentityRequest(runtime, elsewhere), 0);
  // Its header would end past the buffer.
  EXPECT_EQ(AcceptIdentityRequest(runtime, runtime->readBuffer + PIPE_BUFFER_SIZE - HEADER_SIZE + 1), 0);
  ExpectUntouched(runtime, kept);
}

// The accepted edge of the same bound: a header that ends at the buffer's last byte.
TEST_F(Intake, RequestWhoseHeaderEndsAtTheBuffersLastByteIsAccepted) {
  AcceptFirst();
  RequestFields last;
  last.name = "Last";
  last.totalLength = HEADER_SIZE;
  last.blockSize = 0;
  Put(PIPE_BUFFER_SIZE - HEADER_SIZE, last);
  EXPECT_EQ(AcceptIdentityRequest(runtime, runtime->readBuffer + PIPE_BUFFER_SIZE - HEADER_SIZE), 1);
  ASSERT_NE(runtime->pending, nullptr);
  EXPECT_STREQ(runtime->pending->header.connectionName, "Last");
}

TEST_F(Intake, OutOfMemoryLeavesThePendingRequestAndItsPromptAsTheyWere) {
  struct {
    const char* what;
    // Accepting a request with a block allocates the record first and the block's copy second, and
    // these numbers count on that order. An allocation added before either one would shift them.
    unsigned failing;
  } const cases[] = {{"the record", 1}, {"the input block", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PendingRequest* kept = AcceptFirst();
    RequestFields next;
    next.name = "Second";
    Put(254, next);
    // Armed after AcceptFirst so that its allocations are not counted, and switched off right
    // after the call so that the next round's AcceptFirst can succeed.
    HeapFailNth(c.failing);
    EXPECT_EQ(AcceptIdentityRequest(runtime, runtime->readBuffer + 254), 0);
    HeapFailNth(0);
    // Running out of memory adds no line of its own, unlike a block that lies outside its request.
    EXPECT_EQ(lines, std::vector<std::wstring>{L"<Veskel::tray> Got Identity request"});
    ExpectUntouched(runtime, kept);
  }
}

TEST_F(Intake, OnWindows2000TheDialogEventIsSetInsteadOfABalloon) {
  reportedMajor = 5;
  reportedMinor = 0;
  // The event must exist before the request is accepted, because intake does not create it; the
  // next test shows what happens without it.
  HANDLE event = CreateEventW(nullptr, TRUE /* manual reset */, FALSE, EVENT_GET_IDENTITY);
  ASSERT_NE(event, nullptr);
  RequestFields fields;
  Put(0, fields);
  EXPECT_EQ(AcceptIdentityRequest(runtime, runtime->readBuffer), 1);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  // Closing the handle also removes the named event when no one else holds it open. The following
  // test depends on the name being gone.
  CloseHandle(event);
  EXPECT_EQ(RecordedShellCalls().size(), 0u) << "no icon, no balloon";
  const std::vector<std::wstring> expectedLines = {L"<Veskel::tray> Got Identity request",
                                                   L"Notify show identity"};
  EXPECT_EQ(lines, expectedLines);
  EXPECT_EQ(runtime->pending->promptShown, TRUE);
}

TEST_F(Intake, OnWindows2000WithoutTheEventNothingIsSignalledAndTheRequestWaits) {
  reportedMajor = 5;
  reportedMinor = 0;
  RequestFields fields;
  fields.msgType = REQUEST_INTERACTIVE_UI;
  Put(0, fields);
  EXPECT_EQ(AcceptInteractiveUiRequest(runtime, runtime->readBuffer), 1);
  EXPECT_EQ(lines, std::vector<std::wstring>{L"<Veskel::tray> Got Interactive UI request"});
  EXPECT_EQ(RecordedShellCalls().size(), 0u);
  ASSERT_NE(runtime->pending, nullptr);
  // The flag is set although nothing was signalled, so it records that the prompt step was passed,
  // not that a user saw anything.
  EXPECT_EQ(runtime->pending->promptShown, TRUE);
}

}  // namespace
