// The worker thread's hook that brings the method's dialogs to the foreground.
#include "eap/credential.h"

LRESULT CALLBACK DialogForegroundHook(int code, WPARAM wParam, LPARAM lParam) {
  const CWPRETSTRUCT* record = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
  // The dialog has handled WM_INITDIALOG by now, so it is ready to be shown in front.
  if (code >= 0 && record != nullptr && record->message == WM_INITDIALOG) SetForegroundWindow(record->hwnd);
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
