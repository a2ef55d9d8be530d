// Test fixture for the worker's tests: the tray window's stand-in, a hidden window that counts
// the WM_CLOSE it is sent (and ignores) and its WM_DESTROY, and a pump for the test thread's
// messages (the worker posts to the window, so the thread that made it must run them).
#pragma once

#include <windows.h>

// How often the window got WM_DESTROY and WM_CLOSE; a test resets them to 0.
extern volatile LONG countedDestroys;
extern volatile LONG countedCloses;

// The worker posts the window its WM_DESTROY: runs the messages already posted to this thread,
// then gives countedDestroys.
LONG DestroysTold();

// Registers `className` (once) in AppInstance and makes the window; null on failure.
HWND CreateCountingWindow(const wchar_t* className);

// Runs the messages already waiting for the test thread.
void RunPostedMessages();

// Runs the test thread's messages until `done()` or `timeoutMs`; false on time-out.
template <typename Done>
bool PumpUntil(Done done, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeoutMs) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    RunPostedMessages();
  }
  return true;
}
