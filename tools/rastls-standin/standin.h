// What tests and the demo may rely on in the stand-in EAP method library: its environment
// variables, its dialogs' titles and control identifiers, and its build variants' file names.
// Plain definitions only, so that the resource compiler can read this file too.
//
// Environment (read at every call, through the process environment block):
//   STANDIN_JOURNAL          path of the call journal; lines are appended, one per event
//   STANDIN_MODE             "script" for scripted answers; anything else shows the dialogs
//   STANDIN_IDENTITY_RESULT  result of RasEapGetIdentity in script mode (decimal, may be
//                            negative), default 0
//   STANDIN_USERDATA         user data block in script mode (block forms below), default none
//   STANDIN_IDENTITY         identity in script mode: "null", "empty", "text:TEXT" or
//                            "fill:COUNT:CHAR"; default "standin-user"
//   STANDIN_UI_RESULT        result of RasEapInvokeInteractiveUI in script mode, default 0
//   STANDIN_UI_OUTPUT        output block of the interactive dialog in script mode, default none
//   STANDIN_DIALOG_MS        how long the scripted identity dialog takes (decimal ms), default 0:
//                            the worker is held inside the method meanwhile, as by a user
// Block forms: "none" (no block, size 0), "empty" (a block, size 0), "nullsized:COUNT" (no
// block, size COUNT), "hex:0A0B..." or "fill:COUNT:HH" (COUNT bytes of the hex byte HH).
// Every block and identity text is handed out even with a non-zero result.
#pragma once

#define STANDIN_ENV_JOURNAL L"STANDIN_JOURNAL"
#define STANDIN_ENV_MODE L"STANDIN_MODE"
#define STANDIN_ENV_IDENTITY_RESULT L"STANDIN_IDENTITY_RESULT"
#define STANDIN_ENV_USERDATA L"STANDIN_USERDATA"
#define STANDIN_ENV_IDENTITY L"STANDIN_IDENTITY"
#define STANDIN_ENV_UI_RESULT L"STANDIN_UI_RESULT"
#define STANDIN_ENV_UI_OUTPUT L"STANDIN_UI_OUTPUT"
#define STANDIN_ENV_DIALOG_MS L"STANDIN_DIALOG_MS"

// Dialog titles, for FindWindowW(L"#32770", title).
#define STANDIN_SIGNIN_TITLE "Network sign-in"
#define STANDIN_CONFIRM_TITLE "Network sign-in: confirm"

#define IDD_STANDIN_SIGNIN 100
#define IDD_STANDIN_CONFIRM 101
#define IDC_STANDIN_PROMPT 1001
#define IDC_STANDIN_USER 1002
#define IDC_STANDIN_PASSWORD 1003
#define IDC_STANDIN_CONFIRM_TEXT 1004

// The result of either dialog's Cancel button (ERROR_CANCELLED).
#define STANDIN_CANCELLED 1223
// What the failing variants return.
#define STANDIN_GETINFO_FAILURE 50  // ERROR_NOT_SUPPORTED
#define STANDIN_INIT_FAILURE 21     // ERROR_NOT_READY

// Build variants, each beside the program in the build's bin directory; a test copies one into
// a directory of its own as rastls.dll.
#define STANDIN_FILE_DEFAULT L"rastls.dll"
#define STANDIN_FILE_NO_UI L"rastls-noui.dll"                   // no RasEapInvokeInteractiveUI
#define STANDIN_FILE_NO_INFO_25 L"rastls-noinfo25.dll"          // RasEapGetInfo fails for 25
#define STANDIN_FILE_NO_INITIALIZE L"rastls-noinit.dll"         // methods without RasEapInitialize
#define STANDIN_FILE_INIT_FAILS L"rastls-initfails.dll"         // RasEapInitialize(TRUE) fails
#define STANDIN_FILE_TLS_INIT_FAILS L"rastls-tlsinitfails.dll"  // ... only for EAP-TLS (13)
#define STANDIN_FILE_NOT_WINE L"rastls-notwine.dll"            // takes Wine for a real system
// The one line the library writes when it refuses to load outside Wine (DllMain returns FALSE).
#define STANDIN_REFUSED_LINE \
  "rastls stand-in: refused to load: this is not Wine, and this test library must never replace a real system's EAP method"
