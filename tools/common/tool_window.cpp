// Finds and drives the program's window and the EAP method's dialogs from outside.
#include "tool_window.h"

HWND ToolWaitForWindow(const wchar_t* windowClass, const wchar_t* title, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    HWND window = FindWindowW(windowClass, title);
    if (window != nullptr || GetTickCount() - start >= timeoutMs) return window;
    Sleep(20);
  }
}

HWND ToolWaitForVisibleWindow(const wchar_t* windowClass, const wchar_t* title, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    HWND window = FindWindowW(windowClass, title);
    if (window != nullptr && IsWindowVisible(window)) return window;
    if (GetTickCount() - start >= timeoutMs) return nullptr;
    Sleep(20);
  }
}

int ToolWaitForNoWindow(const wchar_t* windowClass, const wchar_t* title, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (FindWindowW(windowClass, title) == nullptr) return 1;
    if (GetTickCount() - start >= timeoutMs) return 0;
    Sleep(20);
  }
}

int ToolSetDialogText(HWND dialog, unsigned id, const std::wstring& text) {
  return SetDlgItemTextW(dialog, static_cast<int>(id), text.c_str()) ? 1 : 0;
}

int ToolClickTrayIcon(HWND window) {
  return PostMessageW(window, TOOL_WM_TRAY_NOTIFY, 0 /* wParam */, WM_LBUTTONDOWN) ? 1 : 0;
}

int ToolPressDialogButton(HWND dialog, int ok) {
  const int id = ok ? IDOK : IDCANCEL;
  // Posted, not sent: the dialog may run a modal loop of its own while it closes.
  return PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                      reinterpret_cast<LPARAM>(GetDlgItem(dialog, id))) ? 1 : 0;
}
