// Finds and drives the program's window and the EAP method's dialogs from outside.
#include "sim_window.h"

HWND SimWaitForWindow(const wchar_t* windowClass, const wchar_t* title, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    HWND window = FindWindowW(windowClass, title);
    if (window != nullptr || GetTickCount() - start >= timeoutMs) return window;
    Sleep(20);
  }
}

HWND SimWaitForVisibleWindow(const wchar_t* windowClass, const wchar_t* title, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    HWND window = FindWindowW(windowClass, title);
    if (window != nullptr && IsWindowVisible(window)) return window;
    if (GetTickCount() - start >= timeoutMs) return nullptr;
    Sleep(20);
  }
}

int SimWaitForNoWindow(const wchar_t* windowClass, const wchar_t* title, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (FindWindowW(windowClass, title) == nullptr) return 1;
    if (GetTickCount() - start >= timeoutMs) return 0;
    Sleep(20);
  }
}

int SimSetDialogText(HWND dialog, unsigned id, const std::wstring& text) {
  // A message sent to another process's dialog can fail now and then under load (Wine has been
  // seen to answer ERROR_INTERNAL_ERROR); a missing control fails every time. Try for a while.
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (SetDlgItemTextW(dialog, static_cast<int>(id), text.c_str())) return 1;
    if (GetDlgItem(dialog, static_cast<int>(id)) == nullptr && !IsWindow(dialog)) return 0;
    Sleep(50);
  }
  return 0;
}

int SimPressDialogButton(HWND dialog, int ok) {
  const int id = ok ? IDOK : IDCANCEL;
  // Posted, not sent: the dialog may run a modal loop of its own while it closes.
  return PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                      reinterpret_cast<LPARAM>(GetDlgItem(dialog, id))) ? 1 : 0;
}
