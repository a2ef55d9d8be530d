// Our tools playing the user: finding the program's tray window and the EAP method's dialogs by
// class and title (waiting for them to appear), filling dialog controls, pressing their buttons.
#pragma once

#include <windows.h>

#include <string>

// The program's tray window, by class and title.
#define TOOL_TRAY_CLASS L"VESKEL"
#define TOOL_TRAY_TITLE L"Veskel"
// The message the icon sends the tray window (WM_TRAY_NOTIFY), with the code in lParam.
#define TOOL_WM_TRAY_NOTIFY 0x87B8

// Posts a left click on the icon to the tray window, as the shell does (WM_TRAY_NOTIFY with
// WM_LBUTTONDOWN); 1 when posted.
int ToolClickTrayIcon(HWND window);

// Waits up to `timeoutMs` for a top-level window of `windowClass` with `title`; null if none.
HWND ToolWaitForWindow(const wchar_t* windowClass, const wchar_t* title, DWORD timeoutMs);

// As ToolWaitForWindow, for a window that is also visible: a dialog is shown only after its
// WM_INITDIALOG, so its controls then exist and hold their first texts.
HWND ToolWaitForVisibleWindow(const wchar_t* windowClass, const wchar_t* title, DWORD timeoutMs);

// Waits up to `timeoutMs` until no such window exists; 1 when it is gone.
int ToolWaitForNoWindow(const wchar_t* windowClass, const wchar_t* title, DWORD timeoutMs);

// Sets the text of the dialog control `id`; 0 when the dialog has no such control.
int ToolSetDialogText(HWND dialog, unsigned id, const std::wstring& text);

// Presses OK or Cancel: posts WM_COMMAND with IDOK or IDCANCEL as a button click would.
int ToolPressDialogButton(HWND dialog, int ok);
