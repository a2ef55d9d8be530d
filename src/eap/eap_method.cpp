// Loading, initialising and unloading the method tables of the system's EAP method library.
#include "eap/eap_method.h"

#include "eap/library_path.h"
#include "eap/system_directory.h"
#include "main/launch_state.h"

#if !defined(_WIN64)
static_assert(sizeof(PPP_EAP_INFO) == 24, "RasEapGetInfo is told the 32-bit record's size");
#endif

enum { LIBRARY_PATH_UNITS = MAX_PATH };  // 260, terminator included

static SystemDirectoryLookup systemDirectoryLookup = GetSystemDirectoryW;

void EapSetSystemDirectoryLookup(SystemDirectoryLookup lookup) {
  systemDirectoryLookup = lookup != nullptr ? lookup : GetSystemDirectoryW;
}

static void ClearEntries(EapMethodTable* table) {
  table->module = nullptr;
  table->getIdentityFn = nullptr;
  table->getInfoFn = nullptr;
  table->initializeFn = nullptr;
  table->freeMemoryFn = nullptr;
  table->invokeInteractiveUiFn = nullptr;
}

// Each entry is stored in its field before it is tested, so the table shows how far it got.
template <typename Entry>
static int LookUp(HMODULE module, const char* name, Entry* field) {
  *field = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return *field != nullptr;
}

int LoadEapMethod(EapMethodTable* table) {
  int ok = 0;
  WCHAR path[LIBRARY_PATH_UNITS] = {};
  UINT directoryLength = systemDirectoryLookup(path, LIBRARY_PATH_UNITS);
  // A directory we cannot name whole gives no path: never a cut, relative or searched one.
  if (!CompleteSystemLibraryPath(path, LIBRARY_PATH_UNITS, directoryLength, L"\\rastls.dll")) goto cleanup;

  table->module = LoadLibraryW(path);
  if (table->module == nullptr) goto cleanup;
  if (!LookUp(table->module, "RasEapGetInfo", &table->getInfoFn)) goto cleanup;
  if (!LookUp(table->module, "RasEapFreeMemory", &table->freeMemoryFn)) goto cleanup;
  if (!LookUp(table->module, "RasEapGetIdentity", &table->getIdentityFn)) goto cleanup;
  if (!LookUp(table->module, "RasEapInvokeInteractiveUI", &table->invokeInteractiveUiFn)) goto cleanup;
  ok = 1;

cleanup:
  if (!ok) {
    // A partial load never outlives the call.
    if (table->module != nullptr) FreeLibrary(table->module);
    ClearEntries(table);
  }
  return ok;
}

int InitializeEapMethod(EapMethodTable* table) {
  PPP_EAP_INFO info = {};
  if (table->getInfoFn == nullptr) return 0;

  info.dwSizeInBytes = sizeof(info);
  info.dwEapTypeId = table->typeId;
  if (table->getInfoFn(table->typeId, &info) != 0) return 0;

  // Kept even when the call below fails: the unload still ends the method.
  table->initializeFn = info.RasEapInitialize;
  if (table->initializeFn == nullptr) return 1;
  return table->initializeFn(TRUE) == 0;
}

static int PrepareEapMethod(EapMethodTable* table, DWORD typeId) {
  *table = EapMethodTable{};
  table->typeId = typeId;
  return LoadEapMethod(table) && InitializeEapMethod(table);
}

int LoadEapMethods(LaunchState* launch) {
  // The first failure stops; what is already loaded stays for the teardown to release.
  return PrepareEapMethod(&launch->peapTable, EAP_TYPE_PEAP) && PrepareEapMethod(&launch->tlsTable, EAP_TYPE_TLS);
}

void UnloadEapMethod(EapMethodTable* table) {
  if (table->initializeFn != nullptr) table->initializeFn(FALSE);
  if (table->module != nullptr) {
    FreeLibrary(table->module);
    ClearEntries(table);
  }
}
