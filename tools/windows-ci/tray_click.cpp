// tray-click.exe: plays the user for windows-check --service where nobody sits at the machine
// (the Windows workflow's runner, and the tests under Wine). It clicks the program's icon
// until the EAP method's dialog shows, then answers it, and ends.
//
//   tray-click.exe --sign-in USER PASSWORD [SECONDS]   fill the stand-in method's sign-in
//                                                      dialog and press OK
//   tray-click.exe --cancel [SECONDS]                  press Cancel on the first dialog of the
//                                                      program's process (a real method's)
//
// SECONDS (default 120) bounds the whole run. Exit code 0 once a dialog was answered, 1 when
// none showed in time, 2 for a bad command line.
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

#include <string>

#include "standin.h"
#include "tool_window.h"

enum { POLL_MS = 250, CLICK_EVERY_MS = 2000 };

struct DialogSearch {
  DWORD processId;
  HWND found;
};

static BOOL CALLBACK FindProcessDialog(HWND window, LPARAM context) {
  DialogSearch* search = reinterpret_cast<DialogSearch*>(context);
  wchar_t className[16] = {};
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->processId && IsWindowVisible(window) && GetClassNameW(window, className, 16) != 0 &&
      wcscmp(className, L"#32770") == 0) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// The dialog to answer now, or null: the stand-in's sign-in dialog by its title, or any dialog
// of the process that owns the tray window.
static HWND FindDialog(HWND tray, int signIn) {
  if (signIn) return ToolWaitForVisibleWindow(L"#32770", L"" STANDIN_SIGNIN_TITLE, 0);
  DialogSearch search = {0, nullptr};
  if (tray == nullptr || GetWindowThreadProcessId(tray, &search.processId) == 0) return nullptr;
  EnumWindows(FindProcessDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

static int Answer(HWND dialog, int signIn, const wchar_t* user, const wchar_t* password) {
  if (signIn && (!ToolSetDialogText(dialog, IDC_STANDIN_USER, user) ||
                 !ToolSetDialogText(dialog, IDC_STANDIN_PASSWORD, password)))
    return 0;
  return ToolPressDialogButton(dialog, signIn);
}

int wmain(int argc, wchar_t** argv) {
  const int signIn = argc >= 4 && wcscmp(argv[1], L"--sign-in") == 0;
  const int cancel = argc >= 2 && wcscmp(argv[1], L"--cancel") == 0;
  const int secondsAt = signIn ? 4 : 2;
  if ((!signIn && !cancel) || argc > secondsAt + 1) {
    fwprintf(stderr, L"usage: tray-click.exe --sign-in USER PASSWORD [SECONDS] | --cancel [SECONDS]\n");
    return 2;
  }
  const DWORD budgetMs = (argc > secondsAt ? static_cast<DWORD>(_wtoi(argv[secondsAt])) : 120) * 1000;
  const DWORD start = GetTickCount();
  DWORD lastClick = 0;
  int clicked = 0;
  while (GetTickCount() - start < budgetMs) {
    HWND tray = FindWindowW(TOOL_TRAY_CLASS, TOOL_TRAY_TITLE);
    HWND dialog = FindDialog(tray, signIn);
    if (dialog != nullptr) {
      const int answered = Answer(dialog, signIn, signIn ? argv[2] : nullptr, signIn ? argv[3] : nullptr);
      wprintf(L"tray-click: %ls the dialog after %lu ms\n", answered ? L"answered" : L"could not answer",
              GetTickCount() - start);
      return answered ? 0 : 1;
    }
    // A click before the program holds its request is ignored, so it is repeated until the
    // dialog shows.
    if (tray != nullptr && (!clicked || GetTickCount() - lastClick >= CLICK_EVERY_MS)) {
      clicked = ToolClickTrayIcon(tray);
      lastClick = GetTickCount();
    }
    Sleep(POLL_MS);
  }
  wprintf(L"tray-click: no dialog within %lu s\n", budgetMs / 1000);
  return 1;
}
