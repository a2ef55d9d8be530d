// The worker thread's dialog hook: a dialog created on the hooked thread comes to the
// foreground once it has handled WM_INITDIALOG; every other call is passed on untouched.
#include <gtest/gtest.h>

#include "eap/credential.h"

namespace {

struct DialogThread {
  bool hooked;
  HWND dialog;
  HWND foregroundAfterCreate;
};

INT_PTR CALLBACK QuietDialog(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

DWORD WINAPI OpenDialogOnThread(void* parameter) {
  DialogThread* run = static_cast<DialogThread*>(parameter);
  // An invisible dialog that asks for no activation of its own.
  alignas(4) static const WORD dialogTemplate[] = {
      // DLGTEMPLATE: style WS_POPUP | WS_CAPTION, no extended style, no items, at 10,10 100x40
      LOWORD(WS_POPUP | WS_CAPTION), HIWORD(WS_POPUP | WS_CAPTION), 0, 0, 0, 10, 10, 100, 40,
      0, 0, 0,  // no menu, the default class, no title
  };
  HHOOK hook = nullptr;
  if (run->hooked) hook = SetWindowsHookExW(WH_CALLWNDPROCRET, DialogForegroundHook, nullptr, GetCurrentThreadId());
  run->dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                           reinterpret_cast<const DLGTEMPLATE*>(dialogTemplate),
                                           nullptr /* hWndParent */, QuietDialog, 0);
  ShowWindow(run->dialog, SW_SHOWNOACTIVATE);
  run->foregroundAfterCreate = GetForegroundWindow();
  DestroyWindow(run->dialog);
  if (hook != nullptr) UnhookWindowsHookEx(hook);
  return 0;
}

HWND MakeForegroundWindow() {
  HWND window = CreateWindowExW(0, L"STATIC", L"veskel hook test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                                100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetForegroundWindow(window);
  return window;
}

DialogThread RunDialogThread(bool hooked) {
  DialogThread run = {hooked, nullptr, nullptr};
  HANDLE thread = CreateThread(nullptr, 0, OpenDialogOnThread, &run, 0, nullptr);
  // The thread's windows are owned by it; keep our own queue moving while it works.
  while (MsgWaitForMultipleObjects(1, &thread, FALSE, 10000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  CloseHandle(thread);
  return run;
}

TEST(DialogForegroundHook, DialogOfTheHookedThreadComesToTheFront) {
  HWND other = MakeForegroundWindow();
  ASSERT_EQ(GetForegroundWindow(), other);

  DialogThread unhooked = RunDialogThread(false);
  ASSERT_NE(unhooked.dialog, nullptr);
  EXPECT_EQ(unhooked.foregroundAfterCreate, other) << "the dialog would come forward on its own";

  SetForegroundWindow(other);
  DialogThread hooked = RunDialogThread(true);
  ASSERT_NE(hooked.dialog, nullptr);
  EXPECT_EQ(hooked.foregroundAfterCreate, hooked.dialog);
  DestroyWindow(other);
}

TEST(DialogForegroundHook, OtherCallsArePassedOnWithoutForegroundChange) {
  HWND other = MakeForegroundWindow();
  HWND second = CreateWindowExW(0, L"STATIC", L"second", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetForegroundWindow(other);
  ASSERT_EQ(GetForegroundWindow(), other);

  CWPRETSTRUCT notInit = {};
  notInit.hwnd = second;
  notInit.message = WM_SETTEXT;
  CWPRETSTRUCT init = notInit;
  init.message = WM_INITDIALOG;
  // No next hook: CallNextHookEx gives 0, which the hook hands back unchanged.
  EXPECT_EQ(DialogForegroundHook(HC_ACTION, 0, 0), 0);
  EXPECT_EQ(DialogForegroundHook(HC_ACTION, 1, reinterpret_cast<LPARAM>(&notInit)), 0);
  EXPECT_EQ(GetForegroundWindow(), other);
  EXPECT_EQ(DialogForegroundHook(-1, 0, reinterpret_cast<LPARAM>(&init)), 0);  // not ours to act on
  EXPECT_EQ(GetForegroundWindow(), other);
  EXPECT_EQ(DialogForegroundHook(HC_ACTION, 0, reinterpret_cast<LPARAM>(&init)), 0);
  EXPECT_EQ(GetForegroundWindow(), second);
  DestroyWindow(second);
  DestroyWindow(other);
}

}  // namespace
