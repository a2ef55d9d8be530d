// The stand-in EAP method library: the entry points the program calls, each journalled, with
// scripted or interactive answers. Build variants (compile definitions) leave out or break
// single entries for the loader's failure tests.
#include <windows.h>
#include <raseapif.h>
#include <wchar.h>

#include "blocks.h"
#include "dialogs.h"
#include "journal.h"
#include "script.h"
#include "standin.h"

#ifndef STANDIN_VARIANT
// It must be a string literal, since DllMain joins it to "Attach variant=" by literal
// concatenation; the default build journals "Attach variant=default".
#define STANDIN_VARIANT "default"
#endif

// Set once on process attach and handed to both dialog runners as the module they belong to.
static HINSTANCE standinModule;

#if !defined(STANDIN_NO_INITIALIZE)
// Common body of both initialize entries. It runs for the start call and the end call alike, and
// the journal's flag tells them apart.
static DWORD InitializeMethod(DWORD typeId, BOOL initialize) {
  DWORD result = 0;
  JournalLine line;
#if defined(STANDIN_INIT_FAILS_FOR)
  // A configured 0 refuses every type, another value only its own. With 13, starting type 13
  // returns STANDIN_INIT_FAILURE while type 25 still returns 0. Calls with `initialize` FALSE
  // succeed in all builds.
  if (initialize && (STANDIN_INIT_FAILS_FOR == 0 || STANDIN_INIT_FAILS_FOR == typeId)) result = STANDIN_INIT_FAILURE;
#endif
  JournalBegin(&line, "Initialize");
  JournalNumber(&line, "type", static_cast<long>(typeId));
  JournalNumber(&line, "flag", initialize ? 1 : 0);
  JournalNumber(&line, "result", static_cast<long>(result));
  JournalEnd(&line);
  return result;
}

// The entry that a caller receives through PPP_EAP_INFO takes only the flag, not the type, so each
// method needs its own function to bind its number.
static DWORD WINAPI InitializePeap(BOOL initialize) { return InitializeMethod(25, initialize); }
static DWORD WINAPI InitializeTls(BOOL initialize) { return InitializeMethod(13, initialize); }
#endif

// PEAP and EAP-TLS, less the one a failure variant refuses.
static int MethodServed(DWORD typeId) {
#if defined(STANDIN_GETINFO_FAILS_FOR)
  // Tested before the general rule so that it wins: with 25 configured, 25 is refused and 13 is
  // still served.
  if (typeId == STANDIN_GETINFO_FAILS_FOR) return 0;
#endif
  return typeId == 25 || typeId == 13;
}

// Fills in just the initialize entry and leaves the other fields as the caller set them. Each
// outcome is journalled, refusals included.
extern "C" DWORD WINAPI RasEapGetInfo(DWORD dwEapTypeId, PPP_EAP_INFO* pEapInfo) {
  DWORD result = 0;
  // Read up front so that the journal line has a value on every path; a null structure is recorded
  // as size 0.
  DWORD size = pEapInfo != nullptr ? pEapInfo->dwSizeInBytes : 0;
  JournalLine line;
  if (pEapInfo == nullptr) {
    result = ERROR_INVALID_PARAMETER;
  } else if (!MethodServed(dwEapTypeId)) {
    result = STANDIN_GETINFO_FAILURE;
  } else {
#if defined(STANDIN_NO_INITIALIZE)
    // Stored explicitly, so that no earlier value in the caller's structure passes for an entry
    // point; the journal line below reads this field back.
    pEapInfo->RasEapInitialize = nullptr;
#else
    // MethodServed has let only 25 and 13 through, so whatever is not 25 here is 13.
    pEapInfo->RasEapInitialize = dwEapTypeId == 25 ? InitializePeap : InitializeTls;
#endif
  }
  JournalBegin(&line, "GetInfo");
  JournalNumber(&line, "type", static_cast<long>(dwEapTypeId));
  JournalNumber(&line, "size", static_cast<long>(size));
  JournalNumber(&line, "result", static_cast<long>(result));
  // The result has to be tested first: it is nonzero when pEapInfo is null, and the short circuit
  // then keeps the field from being read.
  JournalAppend(&line, result == 0 && pEapInfo->RasEapInitialize != nullptr ? " initialize=yes" : " initialize=no");
  JournalEnd(&line);
  return result;
}

extern "C" DWORD WINAPI RasEapFreeMemory(BYTE* pMemory) {
  // The block is released before the count is taken, so "outstanding" no longer includes it. A
  // pointer that BlockFree does not accept is journalled as known=0 and answered with
  // ERROR_INVALID_PARAMETER.
  int known = BlockFree(pMemory);
  JournalLine line;
  JournalBegin(&line, "FreeMemory");
  JournalPointer(&line, "block", pMemory);
  JournalNumber(&line, "known", known);
  JournalNumber(&line, "outstanding", static_cast<long>(BlocksOutstanding()));
  JournalEnd(&line);
  return known ? 0 : ERROR_INVALID_PARAMETER;
}

static DWORD ScriptedIdentity(BYTE** userData, DWORD* userDataSize, WCHAR** identity) {
  const DWORD dialogMs = ScriptResult(STANDIN_ENV_DIALOG_MS, 0);
  if (dialogMs > 0 && dialogMs < 600000) Sleep(dialogMs);
  if (!ScriptBlock(L"STANDIN_USERDATA", userData, userDataSize)) return ERROR_INVALID_DATA;
  if (!ScriptIdentity(identity)) {
    if (*userData != nullptr) BlockFree(*userData);
    *userData = nullptr;
    *userDataSize = 0;
    return ERROR_INVALID_DATA;
  }
  return ScriptResult(L"STANDIN_IDENTITY_RESULT", 0);
}

extern "C" DWORD WINAPI RasEapGetIdentity(DWORD dwEapTypeId, HWND hwndParent, DWORD dwFlags,
                                          const WCHAR* pwszPhonebook, const WCHAR* pwszEntry,
                                          BYTE* pConnectionDataIn, DWORD dwSizeOfConnectionDataIn, BYTE* pUserDataIn,
                                          DWORD dwSizeOfUserDataIn, BYTE** ppUserDataOut,
                                          DWORD* pdwSizeOfUserDataOut, WCHAR** ppwszIdentityOut) {
  DWORD result = ERROR_INVALID_PARAMETER;
  BYTE* userData = nullptr;
  DWORD userDataSize = 0;
  WCHAR* identity = nullptr;
  JournalLine line;
  if (ppUserDataOut != nullptr && pdwSizeOfUserDataOut != nullptr && ppwszIdentityOut != nullptr) {
    result = ScriptMode() ? ScriptedIdentity(&userData, &userDataSize, &identity)
                          : RunSignInDialog(standinModule, hwndParent, pwszEntry, &userData, &userDataSize, &identity);
    *ppUserDataOut = userData;
    *pdwSizeOfUserDataOut = userDataSize;
    *ppwszIdentityOut = identity;
  }
  JournalBegin(&line, "GetIdentity");
  JournalNumber(&line, "type", static_cast<long>(dwEapTypeId));
  JournalPointer(&line, "hwnd", hwndParent);
  JournalHexNumber(&line, "flags", dwFlags);
  JournalAppend(&line, " phonebook=");
  JournalText(&line, pwszPhonebook);
  JournalAppend(&line, " entry=");
  JournalText(&line, pwszEntry);
  JournalNumber(&line, "entrylen", pwszEntry != nullptr ? static_cast<long>(wcslen(pwszEntry)) : -1);
  JournalBlock(&line, "conn", pConnectionDataIn, dwSizeOfConnectionDataIn);
  JournalBlock(&line, "userin", pUserDataIn, dwSizeOfUserDataIn);
  JournalNumber(&line, "result", static_cast<long>(result));
  JournalPointer(&line, "userdata", userData);
  JournalNumber(&line, "size", static_cast<long>(userDataSize));
  JournalPointer(&line, "identity", identity);
  if (identity != nullptr) {
    JournalAppend(&line, ":");
    JournalText(&line, identity);
  }
  JournalEnd(&line);
  return result;
}

#if !defined(STANDIN_NO_UI_EXPORT)
extern "C" DWORD WINAPI RasEapInvokeInteractiveUI(DWORD dwEapTypeId, HWND hwndParent, BYTE* pUIContextData,
                                                  DWORD dwSizeOfUIContextData, BYTE** ppDataFromInteractiveUI,
                                                  DWORD* pdwSizeOfDataFromInteractiveUI) {
  DWORD result = ERROR_INVALID_PARAMETER;
  BYTE* output = nullptr;
  DWORD outputSize = 0;
  JournalLine line;
  if (ppDataFromInteractiveUI != nullptr && pdwSizeOfDataFromInteractiveUI != nullptr) {
    if (!ScriptMode()) {
      result = RunConfirmDialog(standinModule, hwndParent, dwSizeOfUIContextData, &output, &outputSize);
    } else if (!ScriptBlock(L"STANDIN_UI_OUTPUT", &output, &outputSize)) {
      result = ERROR_INVALID_DATA;
    } else {
      result = ScriptResult(L"STANDIN_UI_RESULT", 0);
    }
    *ppDataFromInteractiveUI = output;
    *pdwSizeOfDataFromInteractiveUI = outputSize;
  }
  JournalBegin(&line, "InvokeInteractiveUI");
  JournalNumber(&line, "type", static_cast<long>(dwEapTypeId));
  JournalPointer(&line, "hwnd", hwndParent);
  JournalBlock(&line, "context", pUIContextData, dwSizeOfUIContextData);
  JournalNumber(&line, "result", static_cast<long>(result));
  JournalPointer(&line, "output", output);
  JournalNumber(&line, "size", static_cast<long>(outputSize));
  JournalEnd(&line);
  return result;
}
#endif

// The export of Wine's ntdll that only Wine has (a test variant asks for one nobody has).
#ifndef STANDIN_WINE_EXPORT
#define STANDIN_WINE_EXPORT "wine_get_version"
#endif

// 1 under Wine. Copied as rastls.dll into a real Windows system directory, this library would
// replace the system's EAP method for every program of the machine: there it refuses to load.
static int UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, STANDIN_WINE_EXPORT) != nullptr;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  JournalLine line;
  BOOL result = TRUE;
  if (reason == DLL_PROCESS_ATTACH && !UnderWine()) {
    // The loader then sends the detach of a library that never started: nothing to stop.
    OutputDebugStringA(STANDIN_REFUSED_LINE "\n");
    result = FALSE;
  } else if (reason == DLL_PROCESS_ATTACH) {
    standinModule = instance;
    DisableThreadLibraryCalls(instance);
    BlocksStart();
    JournalBegin(&line, "Attach variant=" STANDIN_VARIANT);
    JournalEnd(&line);
  } else if (reason == DLL_PROCESS_DETACH && standinModule != nullptr) {
    JournalBegin(&line, "Detach");
    JournalNumber(&line, "outstanding", static_cast<long>(BlocksOutstanding()));
    JournalEnd(&line);
    BlocksStop();
  }
  return result;
}
