// The EAP method library as the program's start-up uses it: the system directory's rastls.dll
// loaded by its full path through the program's own loader, its four entry points, then
// RasEapGetInfo and RasEapInitialize(TRUE) for PEAP and EAP-TLS as this user, and
// RasEapInitialize(FALSE) for both, each with its return code; and the paths the registry
// names for both types beside the one that was loaded.
#include "wc_check.h"

#include <stdio.h>

#include "eap/eap_method.h"
#include "eap/library_path.h"

static const wchar_t kAtStart[] =
    L"the program would end at start: have the administrator check that the system's EAP methods are installed "
    L"(PEAP and EAP-TLS) and send this report";

// The path the program's loader takes, for the lines.
static void ExpectedPath(wchar_t* path) {
  UINT length = GetSystemDirectoryW(path, MAX_PATH);
  if (!CompleteSystemLibraryPath(path, MAX_PATH, length, L"\\rastls.dll"))
    WcCopyText(path, MAX_PATH, L"(no system directory)");
}

// Why the program's loader refused: the library itself, or the first entry point it lacks.
static void ExplainLoadFailure(WcCheck* check, const wchar_t* path) {
  static const char* const kEntries[] = {"RasEapGetInfo", "RasEapFreeMemory", "RasEapGetIdentity",
                                         "RasEapInvokeInteractiveUI"};
  HMODULE module = LoadLibraryW(path);
  if (module == nullptr) {
    WcLine(check, WC_FAIL, kAtStart, L"eap: %ls did not load (error %lu)", path, GetLastError());
    return;
  }
  for (const char* entry : kEntries) {
    if (GetProcAddress(module, entry) == nullptr)
      WcLine(check, WC_FAIL, kAtStart, L"eap: %ls has no entry point %hs", path, entry);
  }
  FreeLibrary(module);
}

// RasEapGetInfo for the table's type, and RasEapInitialize(TRUE) when the method has one; the
// table keeps the initialise entry for the (FALSE) that follows. 1 when both succeeded.
static int StartMethod(WcCheck* check, EapMethodTable* table) {
  PPP_EAP_INFO info = {};
  info.dwSizeInBytes = sizeof info;
  info.dwEapTypeId = table->typeId;
  const DWORD got = table->getInfoFn(table->typeId, &info);
  if (got != 0) {
    WcLine(check, WC_FAIL, kAtStart, L"eap: RasEapGetInfo(%lu) returned %lu", table->typeId, got);
    return 0;
  }
  WcLine(check, WC_PASS, nullptr, L"eap: RasEapGetInfo(%lu) returned 0%ls", table->typeId,
         info.RasEapInitialize == nullptr ? L", no RasEapInitialize (none to call)" : L"");
  table->initializeFn = info.RasEapInitialize;
  if (table->initializeFn == nullptr) return 1;
  const DWORD initialised = table->initializeFn(TRUE);
  if (initialised != 0) {
    WcLine(check, WC_FAIL, kAtStart, L"eap: RasEapInitialize(TRUE) for %lu returned %lu", table->typeId,
           initialised);
    return 0;
  }
  WcLine(check, WC_PASS, nullptr, L"eap: RasEapInitialize(TRUE) for %lu returned 0", table->typeId);
  return 1;
}

static void EndMethod(WcCheck* check, EapMethodTable* table) {
  if (table->initializeFn != nullptr) {
    const DWORD ended = table->initializeFn(FALSE);
    WcLine(check, ended == 0 ? WC_PASS : WC_WARN,
           L"the program ignores this at its end; send this report to the program's maintainers",
           L"eap: RasEapInitialize(FALSE) for %lu returned %lu", table->typeId, ended);
    table->initializeFn = nullptr;
  }
  UnloadEapMethod(table);
}

static void CheckRegistered(WcCheck* check, DWORD typeId, const wchar_t* loaded) {
  wchar_t key[128] = {};
  wchar_t stored[MAX_PATH] = {};
  wchar_t expanded[MAX_PATH] = {};
  DWORD size = sizeof stored - sizeof(wchar_t);
  HKEY handle = nullptr;
  _snwprintf(key, 127, L"SYSTEM\\CurrentControlSet\\Services\\RasMan\\PPP\\EAP\\%lu", typeId);
  LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &handle);
  if (opened == ERROR_SUCCESS) opened = RegQueryValueExW(handle, L"Path", nullptr, nullptr,
                                                         reinterpret_cast<BYTE*>(stored), &size);
  if (handle != nullptr) RegCloseKey(handle);
  if (opened != ERROR_SUCCESS) {
    WcLine(check, WC_WARN, L"the program loads the system directory's library whatever the registry says; ask the "
                           L"administrator whether the EAP method is installed",
           L"eap: the registry names no library for type %lu (HKLM\\%ls, Path: error %ld)", typeId, key, opened);
    return;
  }
  if (ExpandEnvironmentStringsW(stored, expanded, MAX_PATH) == 0) WcCopyText(expanded, MAX_PATH, stored);
  if (lstrcmpiW(expanded, loaded) == 0) {
    WcLine(check, WC_PASS, nullptr, L"eap: the registry names %ls for type %lu, the library loaded", expanded, typeId);
  } else {
    WcLine(check, WC_WARN, L"the program always loads the system directory's rastls.dll: ask the administrator "
                           L"which library should serve this type",
           L"eap: the registry names %ls for type %lu; the program loads %ls", expanded, typeId, loaded);
  }
}

void WcCheckEapLibrary(WcCheck* check) {
  wchar_t path[MAX_PATH] = {};
  wchar_t loaded[MAX_PATH] = {};
  EapMethodTable peap = {};
  EapMethodTable tls = {};
  peap.typeId = EAP_TYPE_PEAP;
  tls.typeId = EAP_TYPE_TLS;
  ExpectedPath(path);
  // The program's own loader, one table per method as at start-up.
  if (!LoadEapMethod(&peap) || !LoadEapMethod(&tls)) {
    ExplainLoadFailure(check, path);
    goto cleanup;
  }
  if (GetModuleFileNameW(peap.module, loaded, MAX_PATH) == 0) WcCopyText(loaded, MAX_PATH, path);
  WcLine(check, WC_PASS, nullptr,
         L"eap: %ls loaded by its full path, with RasEapGetInfo, RasEapFreeMemory, RasEapGetIdentity and "
         L"RasEapInvokeInteractiveUI",
         loaded);
  // PEAP first, then EAP-TLS, as in the program; its first failure ends its start, but the
  // check goes on to EAP-TLS, so that the report tells one refusing method from both.
  StartMethod(check, &peap);
  StartMethod(check, &tls);

cleanup:
  EndMethod(check, &peap);
  EndMethod(check, &tls);
  CheckRegistered(check, EAP_TYPE_PEAP, loaded[0] != L'\0' ? loaded : path);
  CheckRegistered(check, EAP_TYPE_TLS, loaded[0] != L'\0' ? loaded : path);
}
