// The hidden tray window: single-instance test, class, window and its procedure, which turns
// the icon's activations into the foreground and named events for the worker, and ends the
// message loop on WM_DESTROY and at the session's end.
#pragma once

#include <windows.h>

#define TRAY_CLASS_NAME L"VESKEL"
#define TRAY_WINDOW_TITLE L"Veskel"
#define WM_TRAY_STARTED 3000

struct LaunchState;

BOOL RegisterTrayClass(LaunchState* launch);
BOOL CreateTrayWindow(LaunchState* launch);
LRESULT CALLBACK TrayWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Destroys the window once, and then removes its icon: the window procedure does so itself at
// the first message after the run is over, and the messages of the destruction are served as
// usual.
void DestroyTrayWindow(HWND window);

// Set (main thread only) when the window procedure ends the message loop, on WM_DESTROY or
// Exit: the loop stops after the message it dispatched. The quit of PostQuitMessage comes only
// once nothing else is posted, so a process that keeps posting clicks would hold it off for ever.
extern BOOL TrayLoopEnded;

// What an activation of the icon does first: the window to the foreground, unless a window of
// this process is in front already.
void TakeForegroundForActivation(HWND window);

// Test seam: the foreground calls of an activation (GetForegroundWindow, SetForegroundWindow
// unless set; null restores them).
struct ForegroundCalls {
  HWND(WINAPI* get)();
  BOOL(WINAPI* set)(HWND window);
};
void SetForegroundCallsForTest(const ForegroundCalls* calls);
