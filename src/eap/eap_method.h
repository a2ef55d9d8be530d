// The system's EAP method library (rastls.dll in the system directory, never anywhere else):
// one table of entry points per method served, PEAP (25) and EAP-TLS (13), loaded, initialised
// and unloaded by the main thread; the worker only reads Ready tables.
#pragma once

#include <windows.h>
#include <raseapif.h>

#define EAP_TYPE_PEAP 25
#define EAP_TYPE_TLS 13

typedef DWORD(WINAPI* RasEapGetIdentityFn)(DWORD, HWND, DWORD, const WCHAR*, const WCHAR*, BYTE*, DWORD,
                                           BYTE*, DWORD, BYTE**, DWORD*, WCHAR**);
typedef DWORD(WINAPI* RasEapGetInfoFn)(DWORD, PPP_EAP_INFO*);
typedef DWORD(WINAPI* RasEapInitializeFn)(BOOL);
typedef DWORD(WINAPI* RasEapFreeMemoryFn)(BYTE*);
typedef DWORD(WINAPI* RasEapInvokeInteractiveUIFn)(DWORD, HWND, BYTE*, DWORD, BYTE**, DWORD*);

// Loaded: module and the four looked-up entries set; unloaded: module and all five null.
struct EapMethodTable {
  DWORD typeId;  // 25 or 13; never changed by loading or unloading
  HMODULE module;
  RasEapGetIdentityFn getIdentityFn;
  RasEapGetInfoFn getInfoFn;
  RasEapInitializeFn initializeFn;  // the method's, from RasEapGetInfo; may be null
  RasEapFreeMemoryFn freeMemoryFn;
  RasEapInvokeInteractiveUIFn invokeInteractiveUiFn;
};

struct LaunchState;

int LoadEapMethod(EapMethodTable* table);
int InitializeEapMethod(EapMethodTable* table);
// PEAP, then EAP-TLS; the first failure stops, nothing is rolled back.
int LoadEapMethods(LaunchState* launch);
// RasEapInitialize(FALSE) when held, then release; safe on never-loaded tables and twice.
void UnloadEapMethod(EapMethodTable* table);
