// Identity collection and the interactive dialog against the scripted stand-in: what reaches
// the method, what is copied back, the diagnostics, and that every block the method handed out
// goes back to its RasEapFreeMemory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/heap.h"
#include "eap/credential.h"
#include "eap/eap_method.h"
#include "main/launch_state.h"
#include "support/diag_capture.h"
#include "support/standin_library.h"

namespace {

const HWND kTrayWindow = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x00120034));

class Credential : public ::testing::Test {
 protected:
  // Holds the method tables; request.methodTable points into it, so it must stay loaded as long as
  // the request is used.
  LaunchState launch = {};
  // Starts zeroed, so teardown can release every block pointer even in tests that set none of
  // them.
  PendingRequest request = {};

  void SetUp() override {
    ASSERT_TRUE(StandinUse(STANDIN_FILE_DEFAULT));
    ASSERT_EQ(LoadEapMethods(&launch), 1);
    request.window = kTrayWindow;
    request.methodTable = &launch.tlsTable;
    // Differs from the TLS table's type 13 on purpose of the checks: a call that took its type
    // from the header would show 21 in the journal.
    SetLe32(&request.header.eapType, 21);
    SetLe32(&request.header.eapFlags, 0x4);
    strcpy(request.header.connectionName, "Office LAN");
    // Started after the load, so the captured lines are those of the calls under test.
    DiagCaptureStart();
  }

  void TearDown() override {
    DiagCaptureStop();
    HeapFailNth(0);
    HeapRelease(request.connData);
    HeapRelease(request.uiData);
    HeapRelease(request.userDataOut);
    HeapRelease(request.identity);
    HeapRelease(request.uiDataOut);
    // Nothing the method handed out may still be out when it is unloaded.
    UnloadEapMethod(&launch.peapTable);
    UnloadEapMethod(&launch.tlsTable);
    // Released before anything is checked: a failure here must not leave the stand-in set up.
    const std::vector<std::string> detach = StandinJournalEvents("Detach");
    StandinRelease();
    EXPECT_EQ(detach, std::vector<std::string>{"Detach outstanding=0"});
  }

  // Expects connData to be null, since the old pointer is overwritten and not released. The bytes
  // count up from 0x0a, so a size of 40 gives 0a to 31 and a shifted or shortened copy shows.
  void GiveConnectionData(DWORD size) {
    request.connData = static_cast<BYTE*>(HeapAllocZeroed(size));
    for (DWORD i = 0; i < size; ++i) request.connData[i] = static_cast<BYTE>(0x0a + i);
    SetLe32(&request.header.connDataSize, size);
  }

  // Same precondition as GiveConnectionData, for uiData. Counting from 0xc0, 50 bytes run from c0
  // to f1.
  void GiveUiData(DWORD size) {
    request.uiData = static_cast<BYTE*>(HeapAllocZeroed(size));
    for (DWORD i = 0; i < size; ++i) request.uiData[i] = static_cast<BYTE>(0xc0 + i);
    SetLe32(&request.header.uiDataSize, size);
  }

  // The blocks the method handed out by its GetIdentity/InvokeInteractiveUI line, and those
  // handed back to it: every one exactly once, none of ours.
  void ExpectEverythingHandedBack(const std::string& call, const char* keys[], int keyCount) {
    std::vector<std::string> freed;
    for (const std::string& line : StandinJournalEvents("FreeMemory")) {
      EXPECT_EQ(JournalField(line, "known"), "1") << line;
      freed.push_back(JournalField(line, "block"));
    }
    std::vector<std::string> handedOut;
    for (int i = 0; i < keyCount; ++i) {
      std::string value = JournalField(call, keys[i]);
      // Cuts a value at its first colon, leaving the block in the form the FreeMemory lines use.
      size_t colon = value.find(':');
      if (colon != std::string::npos) value.resize(colon);
      // A null block was never handed out, so it needs no free even if a size was announced:
      // "(null):8" is cut to "(null)" and skipped.
      if (value != "(null)") handedOut.push_back(value);
    }
    // Vectors compare in order, so the blocks must be freed in the order of keys, and a missing or
    // second free fails too.
    EXPECT_EQ(freed, handedOut);
  }

  // Gives an empty string unless there was exactly one call, so a repeated call is caught like a
  // missing one. Loops must clear the journal before each round.
  std::string IdentityCall() {
    std::vector<std::string> calls = StandinJournalEvents("GetIdentity");
    return calls.size() == 1 ? calls[0] : std::string();
  }

  void ExpectIdentityBlocksHandedBack() {
    const char* keys[] = {"userdata", "identity"};
    ExpectEverythingHandedBack(IdentityCall(), keys, 2);
  }
};

TEST_F(Credential, IdentityCallGetsTheTablesTypeAndTheRequestUnchanged) {
  GiveConnectionData(40);
  StandinSet(STANDIN_ENV_USERDATA, L"hex:0102030405");
  StandinSet(STANDIN_ENV_IDENTITY, L"text:alice");
  EXPECT_EQ(CollectIdentity(&request), 1);

  std::string call = IdentityCall();
  ASSERT_FALSE(call.empty());
  EXPECT_EQ(JournalField(call, "type"), "13");  // eapType 21 is served by EAP-TLS
  EXPECT_EQ(JournalField(call, "hwnd"), "0x00120034");
  EXPECT_EQ(JournalField(call, "flags"), "0x4");
  EXPECT_EQ(JournalField(call, "phonebook"), "(null)");
  EXPECT_EQ(JournalField(call, "entry"), "\"Office LAN\"");
  // The journal shows a block as its size, a colon and two hex digits a byte, here "40:0a0b" and
  // so on up to "31".
  std::string conn = "40:";
  for (int i = 0; i < 40; ++i) {
    char pair[3];
    snprintf(pair, sizeof(pair), "%02x", 0x0a + i);
    conn += pair;
  }
  EXPECT_EQ(JournalField(call, "conn"), conn);
  EXPECT_EQ(JournalField(call, "userin"), "(null):0");

  // ASSERT, not EXPECT: the memcmp below would read past a shorter block.
  ASSERT_EQ(request.userDataOutSize, 5u);
  EXPECT_EQ(memcmp(request.userDataOut, "\x01\x02\x03\x04\x05", 5), 0);
  ASSERT_EQ(request.identityLength, 5u);
  EXPECT_EQ(std::wstring(request.identity, 5), L"alice");
  EXPECT_EQ(DiagCapturedLines(),
            (std::vector<std::wstring>{L"About to call RasEapGetIdentity",
                                       L"<tray@1221> RasEapGetIdentity for eap type 13: Error code: 0, Identity = "
                                       L"alice, pdwSizeOfUserDataOut=5"}));
  ExpectIdentityBlocksHandedBack();
}

TEST_F(Credential, EntryNameIsWidenedByteForByteAndNeverNull) {
  struct Case {
    const char* name;
    std::string field;  // bytes of connectionName (132 at most, NUL-padded)
    const char* entry;  // as the journal shows it
    const char* length;
  };
  const Case cases[] = {
      {"empty name is an empty text", "", "\"\"", "0"},
      {"high bytes keep their value", "Caf\xe9 \xff", "\"Caf\\u00e9 \\u00ff\"", "6"},
      {"a UTF-8 name stays byte-widened for the method", "Caf\xc3\xa9", "\"Caf\\u00c3\\u00a9\"", "5"},
      {"132 bytes without NUL give 131", std::string(132, 'n'), nullptr, "131"},
  };
  GiveConnectionData(4);
  StandinSet(STANDIN_ENV_USERDATA, L"hex:aa");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memset(request.header.connectionName, 0, sizeof(request.header.connectionName));
    memcpy(request.header.connectionName, c.field.data(), c.field.size());
    EXPECT_EQ(CollectIdentity(&request), 1);
    std::string call = StandinJournalEvents("GetIdentity").back();
    if (c.entry != nullptr) {
      EXPECT_EQ(JournalField(call, "entry"), c.entry);
    }
    EXPECT_EQ(JournalField(call, "entrylen"), c.length);
  }
}

TEST_F(Credential, NoCallWithoutConnectionDataOrEntry) {
  struct Case {
    const char* name;
    bool connData;
    DWORD connDataSize;
    bool entry;
  };
  const Case cases[] = {
      {"no connection data", false, 0, true},
      {"block but size 0", true, 0, true},
      {"no identity entry", true, 8, false},
  };
  // A copy, so that taking the entry away leaves the loaded table whole for the unload.
  EapMethodTable withoutEntry = launch.tlsTable;
  withoutEntry.getIdentityFn = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeapRelease(request.connData);
    request.connData = c.connData ? static_cast<BYTE*>(HeapAllocZeroed(8)) : nullptr;
    // In the second case the block really has 8 bytes, but the size in the header says 0, and the
    // size decides.
    SetLe32(&request.header.connDataSize, c.connDataSize);
    request.methodTable = c.entry ? &launch.tlsTable : &withoutEntry;
    EXPECT_EQ(CollectIdentity(&request), 0);
    // Neither journal nor capture is cleared in this loop, so a call made in any round would still
    // be seen.
    EXPECT_TRUE(StandinJournalEvents("GetIdentity").empty());
    EXPECT_TRUE(DiagCapturedLines().empty());
    EXPECT_EQ(request.userDataOut, nullptr);
  }
  // withoutEntry ends with this function; the request must not keep pointing at it.
  request.methodTable = &launch.tlsTable;
}

TEST_F(Credential, UnusableResultsFailAndHandEverythingBack) {
  struct Case {
    const char* name;
    const wchar_t* result;
    const wchar_t* userData;
    const wchar_t* identity;
    // The end of the result line, after the part that all cases share.
    const wchar_t* line;
  };
  const Case cases[] = {
      {"success without user data", L"0", L"none", L"text:bob",
       L"13: Error code: 0, Identity = bob, pdwSizeOfUserDataOut=0"},
      {"success with an empty user data block", L"0", L"empty", L"text:bob",
       L"13: Error code: 0, Identity = bob, pdwSizeOfUserDataOut=0"},
      {"error that returned memory", L"1223", L"fill:16:aa", L"text:bob",
       L"13: Error code: 1223, Identity = bob, pdwSizeOfUserDataOut=16"},
      {"negative error code", L"-2", L"fill:3:01", L"null",
       L"13: Error code: -2, Identity = (null), pdwSizeOfUserDataOut=3"},
      {"size announced without a block", L"0", L"nullsized:8", L"text:bob",
       L"13: Error code: 0, Identity = bob, pdwSizeOfUserDataOut=8"},
  };
  GiveConnectionData(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // IdentityCall needs this round's call to be the only one in the journal.
    StandinJournalClear();
    StandinSet(STANDIN_ENV_IDENTITY_RESULT, c.result);
    StandinSet(STANDIN_ENV_USERDATA, c.userData);
    StandinSet(STANDIN_ENV_IDENTITY, c.identity);
    DiagCaptureStart();
    EXPECT_EQ(CollectIdentity(&request), 0);
    // The result line is written before the outcome is judged, so it shows the method's raw
    // values, such as size 8 without a block; the third line reports the failure.
    EXPECT_EQ(DiagCapturedLines(),
              (std::vector<std::wstring>{L"About to call RasEapGetIdentity",
                                         std::wstring(L"<tray@1221> RasEapGetIdentity for eap type ") + c.line,
                                         L"<tray>Do not get user data"}));
    ExpectIdentityBlocksHandedBack();
    // A failed collection leaves no copies, even where the method returned both blocks along with
    // an error.
    EXPECT_EQ(request.userDataOut, nullptr);
    EXPECT_EQ(request.identity, nullptr);
  }
}

TEST_F(Credential, IdentityFormsThatSucceed) {
  struct Case {
    const char* name;
    const wchar_t* identity;
    DWORD identityLength;
    const wchar_t* userData;
    DWORD userDataSize;
  };
  const Case cases[] = {
      {"empty identity with user data", L"empty", 0, L"hex:ab", 1},
      // Success without an identity text counts as an empty identity.
      {"no identity text with user data", L"null", 0, L"hex:ab", 1},
      {"identity longer than the result line", L"fill:400:z", 400, L"hex:ab", 1},
      {"user data past the pipe buffer", L"text:carol", 5, L"fill:5000:5a", 5000},
  };
  GiveConnectionData(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandinJournalClear();
    StandinSet(STANDIN_ENV_USERDATA, c.userData);
    StandinSet(STANDIN_ENV_IDENTITY, c.identity);
    DiagCaptureStart();
    EXPECT_EQ(CollectIdentity(&request), 1);
    // An identity of length 0 is still a block of its own, not null.
    ASSERT_NE(request.identity, nullptr);
    EXPECT_EQ(request.identityLength, c.identityLength);
    ASSERT_EQ(request.userDataOutSize, c.userDataSize);
    // The last byte shows that the copy reached the end: ab for the one-byte blocks, 5a for the
    // 5000 bytes.
    EXPECT_EQ(request.userDataOut[c.userDataSize - 1], c.userDataSize == 1 ? 0xab : 0x5a);
    if (c.identityLength == 400) {
      EXPECT_EQ(std::wstring(request.identity, 400), std::wstring(400, L'z'));
      ASSERT_EQ(DiagCapturedLines().size(), 2u);
      // Only the diagnostic line is cut, at 255 characters; the copied identity keeps its 400.
      EXPECT_EQ(DiagCapturedLines()[1].size(), 255u);
    }
    // The line tells a missing text from an empty one, though the request gets length 0 for both.
    if (std::wstring(c.identity) == L"null") {
      EXPECT_NE(DiagCapturedLines().at(1).find(L"Identity = (null),"), std::wstring::npos);
    }
    ExpectIdentityBlocksHandedBack();
  }
}

TEST_F(Credential, IdentityCopyFailingStillHandsBack) {
  GiveConnectionData(8);
  StandinSet(STANDIN_ENV_USERDATA, L"fill:12:01");
  StandinSet(STANDIN_ENV_IDENTITY, L"text:dave");
  // The user data is copied first and the identity second, so failing allocation 1 or 2 picks the
  // copy. In round 2 the first copy has already been made when the second fails.
  for (unsigned nth = 1; nth <= 2; ++nth) {
    SCOPED_TRACE(nth == 1 ? "user data copy" : "identity copy");
    StandinJournalClear();
    StandinSet(STANDIN_ENV_USERDATA, L"fill:12:01");
    StandinSet(STANDIN_ENV_IDENTITY, L"text:dave");
    DiagCaptureStart();
    // Armed right before the call, so that the count starts with the call's own allocations.
    HeapFailNth(nth);
    EXPECT_EQ(CollectIdentity(&request), 0);
    HeapFailNth(0);
    EXPECT_EQ(DiagCapturedLines().size(), 2u);  // no line beyond the result line
    ExpectIdentityBlocksHandedBack();
  }
}

// The second results are shorter, 3 bytes after 10 and "ab" after "first", so a size or length
// left from the first call would show.
TEST_F(Credential, RepeatedCollectionReplacesTheCopies) {
  GiveConnectionData(8);
  StandinSet(STANDIN_ENV_USERDATA, L"fill:10:01");
  StandinSet(STANDIN_ENV_IDENTITY, L"text:first");
  EXPECT_EQ(CollectIdentity(&request), 1);
  StandinSet(STANDIN_ENV_USERDATA, L"fill:3:02");
  StandinSet(STANDIN_ENV_IDENTITY, L"text:ab");
  EXPECT_EQ(CollectIdentity(&request), 1);
  EXPECT_EQ(request.userDataOutSize, 3u);
  EXPECT_EQ(request.userDataOut[0], 2);
  EXPECT_EQ(std::wstring(request.identity, request.identityLength), L"ab");
}

TEST_F(Credential, InteractiveDialogOutcomes) {
  struct Case {
    const char* name;
    const wchar_t* result;
    const wchar_t* output;
    // Which allocation fails, counted from 1; 0 lets them all succeed.
    unsigned failNth;
    int outcome;
    // Size of the copy the request ends up with; 0 also means that uiDataOut stays null.
    DWORD copied;
  };
  const Case cases[] = {
      {"output copied whole", L"0", L"fill:3882:7e", 0, 1, 3882},
      {"output past the pipe buffer", L"0", L"fill:4100:7e", 0, 1, 4100},
      {"empty output block", L"0", L"empty", 0, 0, 0},
      {"no output", L"0", L"none", 0, 0, 0},
      {"error that returned output", L"1223", L"fill:9:7e", 0, 0, 0},
      {"size announced without a block", L"0", L"nullsized:9", 0, 0, 0},
      {"copy fails", L"0", L"fill:9:7e", 1, 0, 0},
  };
  GiveUiData(50);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandinJournalClear();
    StandinSet(STANDIN_ENV_UI_RESULT, c.result);
    StandinSet(STANDIN_ENV_UI_OUTPUT, c.output);
    // Drops the previous round's output, so that a case expecting nothing cannot be judged by a
    // leftover, such as the 4100 bytes before the empty block.
    HeapRelease(request.uiDataOut);
    request.uiDataOut = nullptr;
    request.uiDataOutSize = 0;
    DiagCaptureStart();
    HeapFailNth(c.failNth);
    EXPECT_EQ(RunInteractiveUi(&request), c.outcome);
    HeapFailNth(0);
    EXPECT_EQ(request.uiDataOutSize, c.copied);
    EXPECT_EQ(request.uiDataOut != nullptr, c.copied != 0);
    if (c.copied != 0) {
      EXPECT_EQ(request.uiDataOut[c.copied - 1], 0x7e);
    }
    // Unlike the identity call, the dialog writes no diagnostic line, not even when it fails.
    EXPECT_TRUE(DiagCapturedLines().empty());

    std::vector<std::string> calls = StandinJournalEvents("InvokeInteractiveUI");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(JournalField(calls[0], "type"), "13");
    EXPECT_EQ(JournalField(calls[0], "hwnd"), "0x00120034");
    // Nine characters cover the size and the first three bytes of the 50 given above.
    EXPECT_EQ(JournalField(calls[0], "context").substr(0, 9), "50:c0c1c2");
    const char* keys[] = {"output"};
    // Holds for the failing cases too: output returned with an error, or not copied for lack of
    // memory, still goes back to the method.
    ExpectEverythingHandedBack(calls[0], keys, 1);
  }
}

TEST_F(Credential, NoInteractiveCallWithoutItsInputs) {
  EapMethodTable withoutEntry = launch.tlsTable;
  withoutEntry.invokeInteractiveUiFn = nullptr;
  // The method table is complete here, so the missing UI data alone prevents the call. The next
  // two checks supply the data and take away first the table, then its entry.
  EXPECT_EQ(RunInteractiveUi(&request), 0);  // no UI data
  GiveUiData(4);
  request.methodTable = nullptr;
  EXPECT_EQ(RunInteractiveUi(&request), 0);
  request.methodTable = &withoutEntry;
  EXPECT_EQ(RunInteractiveUi(&request), 0);
  // Ends the request's use of the local table before that goes out of scope.
  request.methodTable = &launch.tlsTable;
  EXPECT_TRUE(StandinJournalEvents("InvokeInteractiveUI").empty());
  EXPECT_TRUE(DiagCapturedLines().empty());
}

TEST_F(Credential, PeapRequestUsesThePeapType) {
  // The header still says type 21, so the 25 expected below can only come from this table.
  request.methodTable = &launch.peapTable;
  GiveConnectionData(2);
  GiveUiData(2);
  StandinSet(STANDIN_ENV_USERDATA, L"hex:01");
  StandinSet(STANDIN_ENV_UI_OUTPUT, L"hex:02");
  EXPECT_EQ(CollectIdentity(&request), 1);
  EXPECT_EQ(RunInteractiveUi(&request), 1);
  EXPECT_EQ(JournalField(IdentityCall(), "type"), "25");
  EXPECT_EQ(JournalField(StandinJournalEvents("InvokeInteractiveUI").at(0), "type"), "25");
}

}  // namespace
