// The hidden tray window: the single-instance test, its class and window, and a window
// procedure that only dispatches, one small handler per message.
#include "tray/tray_window.h"

#include <shellapi.h>

#include "common/diag.h"
#include "main/app_globals.h"
#include "main/launch_state.h"
#include "resource.h"
#include "tray/notify_icon.h"
#include "worker/event_names.h"

// Set once the window's own end has begun after the run: the messages its destruction sends
// are served as usual.
static BOOL windowGoing;

// The shell broadcasts this registered message when it has (re)started and every
// notification icon is gone; 0 until the window exists (and if registration failed).
static UINT taskbarCreatedMessage;

static ForegroundCalls foreground = {GetForegroundWindow, SetForegroundWindow};

void SetForegroundCallsForTest(const ForegroundCalls* calls) {
  if (calls != nullptr) {
    foreground = *calls;
  } else {
    foreground.get = GetForegroundWindow;
    foreground.set = SetForegroundWindow;
  }
}

BOOL RegisterTrayClass(LaunchState* launch) {
  (void)launch;
  // The class and title of a running instance are the single-instance marker.
  if (FindWindowW(TRAY_CLASS_NAME, TRAY_WINDOW_TITLE) != nullptr) return FALSE;
  WNDCLASSW windowClass = {};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = TrayWndProc;
  windowClass.hInstance = AppInstance;
  windowClass.hIcon = LoadIconW(AppInstance, MAKEINTRESOURCEW(IDI_TRAY_48));
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszMenuName = TRAY_CLASS_NAME;  // names no menu resource: no menu
  windowClass.lpszClassName = TRAY_CLASS_NAME;
  return RegisterClassW(&windowClass) != 0;
}

BOOL CreateTrayWindow(LaunchState* launch) {
  HWND window = CreateWindowExW(WS_EX_TOPMOST, TRAY_CLASS_NAME, TRAY_WINDOW_TITLE, WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT /* x */, 0 /* y */, CW_USEDEFAULT /* nWidth */,
                                0 /* nHeight */, nullptr /* hWndParent */, nullptr /* hMenu */,
                                AppInstance, nullptr /* lpParam */);
  if (window == nullptr) return FALSE;
  launch->window = window;
  ShowWindow(window, SW_HIDE);
  return UpdateWindow(window);
}

static LRESULT OnCreate(HWND window) {
  windowGoing = FALSE;
  taskbarCreatedMessage = RegisterWindowMessageW(L"TaskbarCreated");
  PostMessageW(window, WM_TRAY_STARTED, 0 /* wParam */, 0 /* lParam */);
  return 0;
}

BOOL TrayLoopEnded;

// The quit still wakes a loop that waits with nothing posted.
static void EndMessageLoop() {
  TrayLoopEnded = TRUE;
  PostQuitMessage(0);
}

// Posted by the worker when the request is dealt with, and again by the real destruction.
// A window destroyed after the run has its icon removed once it is gone (DestroyTrayWindow).
static LRESULT OnDestroy(HWND window) {
  if (!windowGoing) SetTrayIcon(window, NIM_DELETE, nullptr);
  EndMessageLoop();
  return 0;
}

static LRESULT OnPaint(HWND window) {
  PAINTSTRUCT paint;
  BeginPaint(window, &paint);
  EndPaint(window, &paint);
  return 0;
}

static LRESULT OnCommand(HWND window, WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case IDM_REAUTHENTICATE:
    case IDM_SUPPLICANT_SETTINGS:
      return 0;
    case IDM_EXIT:
      EndMessageLoop();
      return 0;
    default:
      return DefWindowProcW(window, WM_COMMAND, wParam, lParam);
  }
}

// The icon's notification code. Under version 4 the shell puts it in lParam's low word and the
// icon's id in the high word; the older form (and what our tools post) has the code alone. A
// high word of anything else is no notification of our icon.
static UINT TrayNotificationCode(LPARAM lParam) {
  const UINT high = HIWORD(lParam);
  return high == 0 || high == TRAY_ICON_ID ? LOWORD(lParam) : 0;
}

// The user activated the icon or its balloon. The shell lets the icon's owner take the
// foreground while it handles the activation; that grant is used now, before the worker is
// told, so that the method's dialog, made later on the worker thread, comes to the front with
// the keyboard: its own SetForegroundWindow then comes from the foreground process. Nothing is
// taken while a window of ours is in front already (the dialog of an earlier activation: the
// shell sends more than one notification for one press).
void TakeForegroundForActivation(HWND window) {
  const HWND front = foreground.get();
  DWORD owner = 0;
  if (front != nullptr) GetWindowThreadProcessId(front, &owner);
  if (owner != GetCurrentProcessId()) foreground.set(window);
}

static void OnActivation(HWND window, const wchar_t* lineWhenOpened) {
  TakeForegroundForActivation(window);
  SignalNamedEvent(EVENT_GET_IDENTITY, lineWhenOpened);
}

static LRESULT OnTrayNotify(HWND window, LPARAM lParam) {
  switch (TrayNotificationCode(lParam)) {
    case WM_LBUTTONDOWN:
      DiagLine(L"Left button down");
      OnActivation(window, L"Notify show identity");
      break;
    case NIN_BALLOONUSERCLICK:
    case NIN_SELECT:     // the icon chosen, by mouse or keyboard (version 3 and later)
    case NIN_KEYSELECT:  // Enter or Space on the icon
      OnActivation(window, nullptr);
      break;
    case NIN_BALLOONHIDE:
    case NIN_BALLOONTIMEOUT:
      SignalNamedEvent(EVENT_BALLOON_HIDE, nullptr);
      break;
    default:
      break;
  }
  return 0;
}

// Windows asks before a log-off, a shutdown, or Restart Manager closing us for an installer
// (ENDSESSION_CLOSEAPP): we hold nothing that must be saved, so the answer is always yes.
static LRESULT OnQueryEndSession() { return TRUE; }

// The session ends (or Restart Manager closes us): the run ends at once, as on Exit. The quit
// event is set here, before the handler returns, so that a click queued behind this message
// or one the worker has not yet taken never brings a pending request to the method; the
// request gets no reply, and the service sees the pipe end when the worker closes it. A FALSE
// wParam (another program refused the end) changes nothing.
static LRESULT OnEndSession(WPARAM ending) {
  if (ending) {
    SetEvent(AppQuitEvent);
    EndMessageLoop();
  }
  return 0;
}

// The restarted shell has no icon of ours: treat it as a hidden balloon, so that the worker
// shows icon and balloon again at its next idle time-out while a request waits, without the
// interval between re-shows (noted before the event is set, for the worker to find).
static LRESULT OnTaskbarCreated() {
  NoteShellRestarted();
  SignalNamedEvent(EVENT_BALLOON_HIDE, nullptr);
  return 0;
}

// Once the run is over nothing sent or posted may hold the program: the first message that
// reaches the window then destroys it (removing the icon), and the system drops whatever else
// waits for it or would come. Others may keep sending as long as they like, and the thread
// that serves them would never get back to its loop.
static int EndedWithTheRun(HWND window) {
  if (windowGoing || AppRunOverEvent == nullptr || WaitForSingleObject(AppRunOverEvent, 0) != WAIT_OBJECT_0) return 0;
  DestroyTrayWindow(window);
  return 1;
}

void DestroyTrayWindow(HWND window) {
  if (windowGoing || !IsWindow(window)) return;
  windowGoing = TRUE;
  DestroyWindow(window);
  // Only now: asking the shell means waiting for its answer, and meanwhile serving what others
  // send to this thread, for as long as they keep sending, while the window was there.
  SetTrayIcon(window, NIM_DELETE, nullptr);
}

LRESULT CALLBACK TrayWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (EndedWithTheRun(window)) return 0;
  switch (message) {
    case WM_CREATE:
      return OnCreate(window);
    case WM_DESTROY:
      return OnDestroy(window);
    case WM_PAINT:
      return OnPaint(window);
    case WM_COMMAND:
      return OnCommand(window, wParam, lParam);
    case WM_TRAY_STARTED:
      return 0;
    case WM_TRAY_NOTIFY:
      return OnTrayNotify(window, lParam);
    case WM_QUERYENDSESSION:
      return OnQueryEndSession();
    case WM_ENDSESSION:
      return OnEndSession(wParam);
    default:
      if (taskbarCreatedMessage != 0 && message == taskbarCreatedMessage) return OnTaskbarCreated();
      return DefWindowProcW(window, message, wParam, lParam);
  }
}
