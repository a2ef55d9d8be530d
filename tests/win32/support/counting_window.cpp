// The counting stand-in of the tray window for the worker's tests.
#include "support/counting_window.h"

#include "main/app_globals.h"

volatile LONG countedDestroys;
volatile LONG countedCloses;

namespace {

LRESULT CALLBACK CountingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) InterlockedIncrement(&countedDestroys);
  if (message == WM_CLOSE) {
    InterlockedIncrement(&countedCloses);
    // Returning here keeps the message from DefWindowProcW, which would destroy the window, so a
    // WM_CLOSE alone never raises countedDestroys.
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

void RunPostedMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

LONG DestroysTold() {
  RunPostedMessages();
  return countedDestroys;
}

HWND CreateCountingWindow(const wchar_t* className) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = CountingWindowProc;
  windowClass.hInstance = AppInstance;
  windowClass.lpszClassName = className;
  // The result is not checked: registering the same name again fails, but the earlier class still
  // serves, and a real failure shows as a null window.
  RegisterClassW(&windowClass);
  return CreateWindowExW(0, className, L"", WS_POPUP, 0, 0, 1, 1, nullptr /* hWndParent */, nullptr /* hMenu */,
                         AppInstance, nullptr);
}
