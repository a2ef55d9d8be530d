// The floor the tray program is measured against: a minimal Win32 program with a hidden window
// and a service pipe of the same kind, which shows a notification icon with a balloon when a
// request arrives and echoes every other message. It does nothing else, so what it costs is
// the cost of being such a process under this loader.
//
//   bench_floor.exe [--pipe=NAME] [--wakeups=MS]
//
// --pipe names the pipe (default: the service pipe), so that several floors can run beside the
// program. --wakeups makes the pipe thread wait on six handles with that time-out, as the tray's
// worker does, to price its idle wake-ups. The floor ends when its client goes away.
#include <windows.h>
#include <shellapi.h>
#include <wchar.h>

#define FLOOR_CLASS_NAME L"VESKEL_BENCH_FLOOR"
#define FLOOR_ICON_ID 1
#define WM_FLOOR_NOTIFY (WM_APP + 1)
#define FLOOR_WAIT_SLOTS 6

struct FloorState {
  HWND window;
  DWORD wakeupMs;  // 0: wait without a time-out
  wchar_t pipeName[256];
  int iconShown;
};

typedef BOOL(WINAPI* NotifyIconFn)(DWORD message, NOTIFYICONDATAW* data);

// Bound at first use from the system directory, as the program binds shell32.
static NotifyIconFn LoadNotifyIcon() {
  static NotifyIconFn fn = nullptr;
  if (fn == nullptr) {
    wchar_t path[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length + 13 >= MAX_PATH) return nullptr;
    wcscat(path, L"\\shell32.dll");
    // Kept loaded for the life of the process: the bound entry lives in it.
    static HMODULE shell = nullptr;
    shell = LoadLibraryW(path);
    if (shell != nullptr) {
      fn = reinterpret_cast<NotifyIconFn>(
          reinterpret_cast<void*>(GetProcAddress(shell, "Shell_NotifyIconW")));
    }
  }
  return fn;
}

static void FillIconData(NOTIFYICONDATAW* data, HWND window) {
  ZeroMemory(data, sizeof *data);
  data->cbSize = sizeof *data;
  data->hWnd = window;
  data->uID = FLOOR_ICON_ID;
}

static void ShowIconWithBalloon(FloorState* state) {
  NotifyIconFn notify = LoadNotifyIcon();
  if (notify == nullptr) return;
  NOTIFYICONDATAW data;
  FillIconData(&data, state->window);
  data.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
  data.uCallbackMessage = WM_FLOOR_NOTIFY;
  data.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  wcscpy(data.szTip, L"Floor");
  if (!state->iconShown && notify(NIM_ADD, &data)) state->iconShown = 1;
  data.uFlags = NIF_INFO;
  wcscpy(data.szInfoTitle, L"Floor");
  wcscpy(data.szInfo, L"Click to enter credentials to connect to bench");
  data.uTimeout = 30000;
  data.dwInfoFlags = NIIF_INFO;
  notify(NIM_MODIFY, &data);
}

static void RemoveIcon(FloorState* state) {
  NotifyIconFn notify = LoadNotifyIcon();
  if (!state->iconShown || notify == nullptr) return;
  NOTIFYICONDATAW data;
  FillIconData(&data, state->window);
  notify(NIM_DELETE, &data);
  state->iconShown = 0;
}

// Waits for slot 0; a time-out is an idle wake-up that only reads the clock, as the tray's
// idle handler does when nothing is due.
static int WaitForIo(const FloorState* state, HANDLE* slots) {
  const DWORD timeout = state->wakeupMs != 0 ? state->wakeupMs : INFINITE;
  for (;;) {
    const DWORD result = WaitForMultipleObjects(FLOOR_WAIT_SLOTS, slots, FALSE, timeout);
    if (result == WAIT_OBJECT_0) return 1;
    if (result != WAIT_TIMEOUT) return 0;
    volatile DWORD now = GetTickCount();
    (void)now;
  }
}

// Completes one overlapped operation that may have finished at once or be pending.
static int FinishIo(const FloorState* state, HANDLE pipe, OVERLAPPED* overlapped, HANDLE* slots,
                    BOOL started, DWORD* count) {
  if (!started && GetLastError() != ERROR_IO_PENDING) return 0;
  if (!WaitForIo(state, slots)) return 0;
  return GetOverlappedResult(pipe, overlapped, count, FALSE) ? 1 : 0;
}

static DWORD WINAPI PipeThread(void* parameter) {
  FloorState* state = static_cast<FloorState*>(parameter);
  HANDLE slots[FLOOR_WAIT_SLOTS] = {};
  HANDLE pipe = INVALID_HANDLE_VALUE;
  OVERLAPPED overlapped = {};
  static BYTE buffer[4096];
  DWORD count = 0;
  BOOL started = FALSE;

  for (int i = 0; i < FLOOR_WAIT_SLOTS; ++i) {
    slots[i] = CreateEventW(nullptr, TRUE /* manual reset */, FALSE, nullptr);
    if (slots[i] == nullptr) goto cleanup;
  }
  overlapped.hEvent = slots[0];
  pipe = CreateNamedPipeW(state->pipeName,
                          PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                          1 /* instances */, 4096 /* out */, 4096 /* in */, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) goto cleanup;

  ResetEvent(slots[0]);
  if (!ConnectNamedPipe(pipe, &overlapped)) {
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
      if (!WaitForIo(state, slots) || !GetOverlappedResult(pipe, &overlapped, &count, FALSE)) {
        goto cleanup;
      }
    } else if (error != ERROR_PIPE_CONNECTED) {
      goto cleanup;
    }
  }

  for (;;) {
    ResetEvent(slots[0]);
    started = ReadFile(pipe, buffer, sizeof buffer, nullptr, &overlapped);
    if (!FinishIo(state, pipe, &overlapped, slots, started, &count) || count == 0) break;
    if (buffer[0] == 1 || buffer[0] == 2) {
      OutputDebugStringW(L"<bench> Got request");
      ShowIconWithBalloon(state);
      continue;
    }
    ResetEvent(slots[0]);
    started = WriteFile(pipe, buffer, count, nullptr, &overlapped);
    if (!FinishIo(state, pipe, &overlapped, slots, started, &count)) break;
  }

cleanup:
  if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
  for (int i = 0; i < FLOOR_WAIT_SLOTS; ++i) {
    if (slots[i] != nullptr) CloseHandle(slots[i]);
  }
  PostMessageW(state->window, WM_CLOSE, 0, 0);
  return 0;
}

static FloorState* g_state = nullptr;

static LRESULT CALLBACK FloorWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    if (g_state != nullptr) RemoveIcon(g_state);
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// "--name=value" from the command line into `out` (at most `capacity` units), or nothing.
static int ReadOption(const wchar_t* commandLine, const wchar_t* name, wchar_t* out, size_t capacity) {
  const wchar_t* at = wcsstr(commandLine, name);
  if (at == nullptr) return 0;
  at += wcslen(name);
  size_t i = 0;
  while (at[i] != 0 && at[i] != L' ' && at[i] != L'"' && i + 1 < capacity) {
    out[i] = at[i];
    ++i;
  }
  out[i] = 0;
  return 1;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int showState) {
  (void)previous;
  (void)showState;
  static FloorState state = {};
  WNDCLASSEXW windowClass = {};
  HANDLE thread = nullptr;
  MSG message;
  wchar_t number[16] = {};

  wcscpy(state.pipeName, L"\\\\.\\pipe\\MIRU_DOT1X_NAME_PIPE");
  ReadOption(commandLine, L"--pipe=", state.pipeName, 256);
  if (ReadOption(commandLine, L"--wakeups=", number, 16)) state.wakeupMs = wcstoul(number, nullptr, 10);
  g_state = &state;

  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = FloorWndProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  windowClass.lpszClassName = FLOOR_CLASS_NAME;
  if (!RegisterClassExW(&windowClass)) goto cleanup;
  state.window = CreateWindowExW(0, FLOOR_CLASS_NAME, L"Floor", WS_OVERLAPPEDWINDOW,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                 nullptr, nullptr, instance, nullptr);
  if (state.window == nullptr) goto cleanup;
  thread = CreateThread(nullptr, 0, PipeThread, &state, 0, nullptr);
  if (thread == nullptr) goto cleanup;

  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  WaitForSingleObject(thread, INFINITE);

cleanup:
  if (thread != nullptr) CloseHandle(thread);
  if (state.window != nullptr && IsWindow(state.window)) DestroyWindow(state.window);
  UnregisterClassW(FLOOR_CLASS_NAME, instance);
  return 0;
}
