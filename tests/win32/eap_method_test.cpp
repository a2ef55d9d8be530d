// Loading, initialising and unloading the method tables against the stand-in library and its
// failure variants, seen through its call journal and the loader's module list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eap/eap_method.h"
#include "eap/system_directory.h"
#include "main/launch_state.h"
#include "support/standin_library.h"

namespace {

using Lines = std::vector<std::string>;

bool IsUnloaded(const EapMethodTable& table, DWORD typeId) {
  return table.typeId == typeId && table.module == nullptr && table.getIdentityFn == nullptr &&
         table.getInfoFn == nullptr && table.initializeFn == nullptr && table.freeMemoryFn == nullptr &&
         table.invokeInteractiveUiFn == nullptr;
}

bool IsLoaded(const EapMethodTable& table) {
  return table.module != nullptr && table.getIdentityFn != nullptr && table.getInfoFn != nullptr &&
         table.freeMemoryFn != nullptr && table.invokeInteractiveUiFn != nullptr;
}

bool LibraryInProcess() { return GetModuleHandleW(StandinLibraryPath().c_str()) != nullptr; }

struct LoadCase {
  const char* name;
  const wchar_t* variant;  // null: no library in the directory
  int loads;               // what LoadEapMethods returns
  Lines afterLoad;         // the journal after LoadEapMethods
  int stillInProcess;      // the library is mapped between start-up and teardown
  int peapLoaded;          // else cleared again (typeId 25 kept)
  int tlsLoaded;           // else never touched (all zero)
  Lines afterPeapUnload;   // lines added by unloading the PEAP table
  Lines afterTlsUnload;    // lines added by unloading the EAP-TLS table
};

class EapMethodLoad : public ::testing::Test {
 protected:
  void TearDown() override { StandinRelease(); }
};

TEST_F(EapMethodLoad, TableOfStartUpAndTeardownCases) {
  const LoadCase cases[] = {
      {"missing library", nullptr, false, {}, false, false, false, {}, {}},
      {"no RasEapInvokeInteractiveUI: released at once",
       STANDIN_FILE_NO_UI, false, {"Attach variant=noui", "Detach outstanding=0"}, false, false, false, {}, {}},
      {"RasEapGetInfo fails for PEAP: EAP-TLS never loaded, no initialise",
       STANDIN_FILE_NO_INFO_25, false,
       {"Attach variant=noinfo25", "GetInfo type=25 size=24 result=50 initialize=no"}, true, true, false,
       {"Detach outstanding=0"}, {}},
      {"PEAP's RasEapInitialize(TRUE) fails: still ended at teardown",
       STANDIN_FILE_INIT_FAILS, false,
       {"Attach variant=initfails", "GetInfo type=25 size=24 result=0 initialize=yes",
        "Initialize type=25 flag=1 result=21"}, true, true, false,
       {"Initialize type=25 flag=0 result=0", "Detach outstanding=0"}, {}},
      {"EAP-TLS fails after PEAP was ready: both ended, both released",
       STANDIN_FILE_TLS_INIT_FAILS, false,
       {"Attach variant=tlsinitfails", "GetInfo type=25 size=24 result=0 initialize=yes",
        "Initialize type=25 flag=1 result=0", "GetInfo type=13 size=24 result=0 initialize=yes",
        "Initialize type=13 flag=1 result=21"}, true, true, true,
       {"Initialize type=25 flag=0 result=0"},
       {"Initialize type=13 flag=0 result=0", "Detach outstanding=0"}},
      {"methods without RasEapInitialize: ready without calls",
       STANDIN_FILE_NO_INITIALIZE, true,
       {"Attach variant=noinit", "GetInfo type=25 size=24 result=0 initialize=no",
        "GetInfo type=13 size=24 result=0 initialize=no"}, true, true, true,
       {}, {"Detach outstanding=0"}},
      {"both methods ready",
       STANDIN_FILE_DEFAULT, true,
       {"Attach variant=default", "GetInfo type=25 size=24 result=0 initialize=yes",
        "Initialize type=25 flag=1 result=0", "GetInfo type=13 size=24 result=0 initialize=yes",
        "Initialize type=13 flag=1 result=0"}, true, true, true,
       {"Initialize type=25 flag=0 result=0"},
       {"Initialize type=13 flag=0 result=0", "Detach outstanding=0"}},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(StandinUse(c.variant));
    LaunchState launch = {};

    EXPECT_EQ(LoadEapMethods(&launch), c.loads);
    EXPECT_EQ(StandinJournal(), c.afterLoad);
    EXPECT_EQ(LibraryInProcess(), c.stillInProcess != 0);
    // A table that failed to load is cleared at once; one never reached stays all zero.
    EXPECT_TRUE(c.peapLoaded ? IsLoaded(launch.peapTable) : IsUnloaded(launch.peapTable, 25));
    EXPECT_TRUE(c.tlsLoaded ? IsLoaded(launch.tlsTable) : IsUnloaded(launch.tlsTable, 0));

    Lines expected = c.afterLoad;
    UnloadEapMethod(&launch.peapTable);
    expected.insert(expected.end(), c.afterPeapUnload.begin(), c.afterPeapUnload.end());
    EXPECT_EQ(StandinJournal(), expected);
    UnloadEapMethod(&launch.tlsTable);
    expected.insert(expected.end(), c.afterTlsUnload.begin(), c.afterTlsUnload.end());
    EXPECT_EQ(StandinJournal(), expected);
    EXPECT_FALSE(LibraryInProcess());
    EXPECT_TRUE(IsUnloaded(launch.peapTable, 25));

    // A second teardown finds nothing to do.
    UnloadEapMethod(&launch.peapTable);
    UnloadEapMethod(&launch.tlsTable);
    EXPECT_EQ(StandinJournal(), expected);
    StandinRelease();
  }
}

TEST_F(EapMethodLoad, PartialLookupLeavesNoEntryBehind) {
  ASSERT_TRUE(StandinUse(STANDIN_FILE_NO_UI));
  EapMethodTable table = {};
  table.typeId = EAP_TYPE_PEAP;
  EXPECT_EQ(LoadEapMethod(&table), 0);
  EXPECT_TRUE(IsUnloaded(table, EAP_TYPE_PEAP));
  EXPECT_EQ(InitializeEapMethod(&table), 0);  // nothing to ask: no call
  EXPECT_EQ(StandinJournal(), (Lines{"Attach variant=noui", "Detach outstanding=0"}));
}

// The system directory that cannot be named whole gives no path at all.
UINT WINAPI NoDirectory(LPWSTR, UINT) { return 0; }
UINT WINAPI DirectoryTooLong(LPWSTR buffer, UINT size) {
  // What the platform does when the buffer is too small: nothing written, the size it needs.
  (void)buffer;
  return size + 40;
}
UINT WINAPI DirectoryFillsBuffer(LPWSTR buffer, UINT size) {
  // Exactly as long as the buffer allows, so "\rastls.dll" does not fit behind it.
  const wchar_t head[] = L"C:\\windows\\";
  UINT length = size - 1;
  for (UINT i = 0; i < length; ++i) buffer[i] = i < 11 ? head[i] : L'a';
  buffer[length] = 0;
  return length;
}
UINT WINAPI RelativeDirectory(LPWSTR buffer, UINT size) {
  (void)size;
  wcscpy(buffer, L".");
  return 1;
}

TEST_F(EapMethodLoad, DirectoryThatCannotBeNamedFailsCleanly) {
  const SystemDirectoryLookup lookups[] = {NoDirectory, DirectoryTooLong, DirectoryFillsBuffer, RelativeDirectory};
  ASSERT_TRUE(StandinUse(STANDIN_FILE_DEFAULT));
  // A rastls.dll in the current directory must not be picked up by a relative or cut path.
  WCHAR previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  std::wstring library = StandinLibraryPath();
  SetCurrentDirectoryW(library.substr(0, library.rfind(L'\\')).c_str());
  for (SystemDirectoryLookup lookup : lookups) {
    EapSetSystemDirectoryLookup(lookup);
    EapMethodTable table = {};
    table.typeId = EAP_TYPE_TLS;
    EXPECT_EQ(LoadEapMethod(&table), 0);
    EXPECT_TRUE(IsUnloaded(table, EAP_TYPE_TLS));
    EXPECT_TRUE(StandinJournal().empty());
    EXPECT_EQ(GetModuleHandleW(L"rastls.dll"), nullptr);
  }
  SetCurrentDirectoryW(previous);
}

TEST(EapMethodSystemDirectory, ProgramLoadsTheLibraryOfTheSystemDirectory) {
  // The session installs the stand-in into the prefix's system directory.
  WCHAR expected[MAX_PATH] = {};
  WCHAR loaded[MAX_PATH] = {};
  GetSystemDirectoryW(expected, MAX_PATH);
  wcscat(expected, L"\\rastls.dll");
  ASSERT_NE(GetFileAttributesW(expected), INVALID_FILE_ATTRIBUTES) << "stand-in not installed in the prefix";
  EapMethodTable table = {};
  table.typeId = EAP_TYPE_PEAP;
  ASSERT_EQ(LoadEapMethod(&table), 1);
  GetModuleFileNameW(table.module, loaded, MAX_PATH);
  EXPECT_EQ(lstrcmpiW(loaded, expected), 0);
  UnloadEapMethod(&table);
  EXPECT_TRUE(IsUnloaded(table, EAP_TYPE_PEAP));
}

}  // namespace
