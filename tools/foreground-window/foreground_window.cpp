// foreground-window.exe: names the window in front of this desktop (GetForegroundWindow) and
// whether the keyboard focus is in it, for the demo, which checks after its real click that the
// EAP method's dialog came to the front with the keyboard.
//
//   foreground-window.exe [TITLE]
//
// Prints one line: foreground title="..." class="..." focus=1|0 (focus: the focused window of
// the foreground thread is the window or one of its children). With TITLE, the exit code is 0
// when the foreground window has that title and the focus, else 1.
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

int wmain(int argc, wchar_t** argv) {
  if (argc > 2) {
    fwprintf(stderr, L"usage: foreground-window.exe [TITLE]\n");
    return 2;
  }
  wchar_t title[256] = L"";
  wchar_t windowClass[256] = L"";
  const HWND front = GetForegroundWindow();
  int focus = 0;
  if (front != nullptr) {
    GetWindowTextW(front, title, ARRAYSIZE(title));
    GetClassNameW(front, windowClass, ARRAYSIZE(windowClass));
    GUITHREADINFO thread = {};
    thread.cbSize = sizeof thread;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(front, nullptr), &thread) && thread.hwndFocus != nullptr) {
      focus = thread.hwndFocus == front || IsChild(front, thread.hwndFocus);
    }
  }
  wprintf(L"foreground title=\"%ls\" class=\"%ls\" focus=%d\n", front != nullptr ? title : L"(none)", windowClass,
          focus);
  if (argc < 2) return 0;
  return front != nullptr && focus && wcscmp(title, argv[1]) == 0 ? 0 : 1;
}
