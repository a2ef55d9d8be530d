// Credential collection through the request's method table: the identity with its user data,
// or the method's interactive dialog; copies what the method returned into the request and
// hands the method's memory back to it. Also the hook that brings its dialogs to the front.
#pragma once

#include <windows.h>

#include "channel/tray_runtime.h"

int CollectIdentity(PendingRequest* request);
int RunInteractiveUi(PendingRequest* request);

// WH_CALLWNDPROCRET hook of the worker thread: SetForegroundWindow after WM_INITDIALOG.
LRESULT CALLBACK DialogForegroundHook(int code, WPARAM wParam, LPARAM lParam);
