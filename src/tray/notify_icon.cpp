// The notification icon, its balloon and the credential prompt, through shell32 bound late.
#include "tray/notify_icon.h"

#include <stddef.h>

#include "common/text_buffer.h"
#include "main/app_globals.h"
#include "resource.h"
#include "tray/prompt_text.h"

// The structure as the shell knows it since Vista. The headers declare it for XP here
// (_WIN32_WINNT 0x0501), which ends at guidItem; hBalloonIcon is set only for the balloon.
struct ShellIconData {
  NOTIFYICONDATAW data;
  HICON hBalloonIcon;
};
static_assert(sizeof(ShellIconData) == 956, "NOTIFYICONDATAW up to and including hBalloonIcon");
static_assert(offsetof(ShellIconData, hBalloonIcon) == 952, "hBalloonIcon follows guidItem");
static_assert(offsetof(NOTIFYICONDATAW, guidItem) == 936, "guidItem follows dwInfoFlags");

// The sizes the shells know, largest first: since Vista (up to hBalloonIcon), Windows XP (up to
// guidItem), Windows 2000 (up to dwInfoFlags). A shell refuses a size larger than its own.
// Every member we fill lies within the smallest, and the ones a shorter size leaves out are
// zero and unused (no NIF_GUID): a shell that reads fewer bytes misses nothing.
static const DWORD shellDataSizes[] = {956, 952, 936};
#define SHELL_DATA_SIZES (sizeof shellDataSizes / sizeof shellDataSizes[0])

// The size the shell took an addition with, kept for every later call of the run; 0 until an
// addition has been taken. Written by the worker, read by the window procedure too.
static volatile LONG takenDataSize;
// The notification version the shell took after the last addition taken (0: none); written by
// the worker, read by the worker's later prompts.
static volatile LONG takenVersion;
// 1 from a "TaskbarCreated" until the worker takes it.
static volatile LONG shellRestarted;
// Vista's additions, which the headers leave out for XP: the notification version whose codes
// come in lParam's low word, and the flag that keeps the standard tooltip under it.
static const UINT SHELL_VERSION_4 = 4;     // NOTIFYICON_VERSION_4
static const UINT SHELL_SHOW_TIP = 0x80;   // NIF_SHOWTIP
static_assert(sizeof(OSVERSIONINFOW) == 276, "OSVERSIONINFOW without the Ex members");

static const UINT BALLOON_TIMEOUT_MS = 30000;
#ifndef NIIF_LARGE_ICON
#define NIIF_LARGE_ICON 0x00000020  // Vista and later; the XP headers here lack it
#endif

// The images of the icon groups, smallest first (each group holds one image of its size).
static const struct {
  int size;
  WORD resource;
} iconImages[] = {{16, IDI_TRAY_16}, {24, IDI_TRAY_24}, {32, IDI_TRAY_32}, {48, IDI_TRAY_48}};
#define ICON_IMAGES (sizeof iconImages / sizeof iconImages[0])

// The prompts' icons for the run (worker thread only; see ReleasePromptIcon).
static PromptIcons promptIcons;
static int promptIconsLoaded;

static ShellNotifyIconFn shellSeam;
static VersionReportFn versionSeam;
// Bound once, from either thread (the worker adds, the window procedure deletes): published
// with an interlocked exchange, and shell32 stays loaded for the life of the process.
static void* volatile boundShellNotifyIcon;

void SetShellNotifyIconForTest(ShellNotifyIconFn fn) {
  shellSeam = fn;
  InterlockedExchange(&takenDataSize, 0);  // another shell: nothing known of it
  InterlockedExchange(&takenVersion, 0);
}
void SetVersionReportForTest(VersionReportFn fn) { versionSeam = fn; }

// shell32 from the system directory only, never from the search path; null when unavailable.
static ShellNotifyIconFn BindShellNotifyIcon() {
  void* bound = InterlockedCompareExchangePointer(&boundShellNotifyIcon, nullptr, nullptr);
  if (bound != nullptr) return reinterpret_cast<ShellNotifyIconFn>(bound);

  wchar_t directory[MAX_PATH];
  wchar_t path[MAX_PATH];
  FARPROC entry = nullptr;
  const UINT length = GetSystemDirectoryW(directory, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  TextBuffer text;
  TextInit(&text, path, MAX_PATH);
  TextAppend(&text, directory);
  TextAppend(&text, L"\\shell32.dll");
  if (text.truncated) return nullptr;
  HMODULE shell = LoadLibraryW(path);
  if (shell == nullptr) return nullptr;
  entry = GetProcAddress(shell, "Shell_NotifyIconW");
  if (entry == nullptr) {
    FreeLibrary(shell);
    return nullptr;
  }
  // A second thread binding at the same time stores the same address. shell32 stays loaded
  // for the life of the process: the bound entry lives in it.
  bound = reinterpret_cast<void*>(entry);
  InterlockedExchangePointer(&boundShellNotifyIcon, bound);
  // cppcheck-suppress resourceLeak
  return reinterpret_cast<ShellNotifyIconFn>(bound);
}

static BOOL CallShellOnce(DWORD message, ShellIconData* icon) {
  if (shellSeam != nullptr) return shellSeam(message, &icon->data);
  ShellNotifyIconFn shellNotifyIcon = BindShellNotifyIcon();
  return shellNotifyIcon != nullptr ? shellNotifyIcon(message, &icon->data) : FALSE;
}

// With the size the shell took, or the largest. Until an addition has been taken, a refused
// addition is tried once with each shorter size in turn; the size taken then holds for the
// run. Once one was taken, a refusal (the icon already there) is not retried.
static BOOL CallShell(DWORD message, ShellIconData* icon) {
  const DWORD taken = static_cast<DWORD>(takenDataSize);  // an aligned read is whole
  const int stepDown = message == NIM_ADD && taken == 0;
  BOOL result = FALSE;
  for (size_t next = 0; !result && next < (stepDown ? SHELL_DATA_SIZES : 1); ++next) {
    icon->data.cbSize = taken != 0 ? taken : shellDataSizes[next];
    result = CallShellOnce(message, icon);
  }
  if (result && stepDown) InterlockedExchange(&takenDataSize, static_cast<LONG>(icon->data.cbSize));
  return result;
}

static void FillIconIdentity(ShellIconData* icon, HWND window) {
  ZeroMemory(icon, sizeof *icon);
  icon->data.hWnd = window;
  icon->data.uID = TRAY_ICON_ID;
}

BOOL IsWindows2000() {
  OSVERSIONINFOW info;
  ZeroMemory(&info, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;
  const BOOL reported = versionSeam != nullptr ? versionSeam(&info) : GetVersionExW(&info);
  return reported && info.dwMajorVersion == 5 && info.dwMinorVersion == 0;
}

// Asks the shell that has just taken the icon for its newest notifications, newest first: with
// them Enter and Space on the icon send NIN_KEYSELECT. Version 4 came with Vista, whose shell
// takes the 956-byte structure; an older one is not asked for it. Each addition sets the
// version anew: a restarted shell has forgotten it.
static void AskNewestNotifications(HWND window) {
  const UINT versions[] = {SHELL_VERSION_4, NOTIFYICON_VERSION};
  const size_t first = static_cast<DWORD>(takenDataSize) == sizeof(ShellIconData) ? 0 : 1;
  LONG taken = 0;
  for (size_t next = first; taken == 0 && next < ARRAYSIZE(versions); ++next) {
    ShellIconData data;
    FillIconIdentity(&data, window);
    data.data.uVersion = versions[next];
    if (CallShell(NIM_SETVERSION, &data)) taken = static_cast<LONG>(versions[next]);
  }
  InterlockedExchange(&takenVersion, taken);
}

int ShellTookVersion4() { return takenVersion == SHELL_VERSION_4; }

BOOL SetTrayIcon(HWND window, DWORD action, HICON icon) {
  ShellIconData data;
  FillIconIdentity(&data, window);
  // NIF_INFO with empty texts: adding the icon shows no balloon by itself.
  data.data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_INFO;
  data.data.uCallbackMessage = WM_TRAY_NOTIFY;
  data.data.hIcon = icon;
  const BOOL result = CallShell(action, &data);
  if (result && action == NIM_ADD) AskNewestNotifications(window);
  return result;
}

BOOL ShowBalloon(HWND window, HICON icon, HICON largeIcon, const wchar_t* title, const wchar_t* text,
                 const wchar_t* tip, int silent) {
  ShellIconData data;
  FillIconIdentity(&data, window);
  data.data.uFlags = NIF_INFO | NIF_ICON;
  data.data.hIcon = icon;
  // The balloon shows the icon given. No NIIF_RESPECT_QUIET_TIME: Windows would drop the
  // balloon during a new user's first hour, when a new employee first joins the network.
  data.data.dwInfoFlags = NIIF_USER | (silent ? NIIF_NOSOUND : 0);
  data.data.uTimeout = BALLOON_TIMEOUT_MS;
  // Only a shell that reads hBalloonIcon gets it and the flag that asks for the large size; an
  // older one draws hIcon in the balloon. Until a size is taken the call goes out as Vista's.
  const DWORD taken = static_cast<DWORD>(takenDataSize);
  if (largeIcon != nullptr && (taken == 0 || taken == sizeof(ShellIconData))) {
    data.hBalloonIcon = largeIcon;
    data.data.dwInfoFlags |= NIIF_LARGE_ICON;
  }
  TextBuffer member;
  if (title != nullptr) {
    TextInit(&member, data.data.szInfoTitle, ARRAYSIZE(data.data.szInfoTitle));
    TextAppend(&member, title);
  }
  if (text != nullptr) {
    TextInit(&member, data.data.szInfo, ARRAYSIZE(data.data.szInfo));
    TextAppend(&member, text);
  }
  if (tip != nullptr) {
    data.data.uFlags |= NIF_TIP | (ShellTookVersion4() ? SHELL_SHOW_TIP : 0);
    TextInit(&member, data.data.szTip, ARRAYSIZE(data.data.szTip));
    TextAppend(&member, tip);
  }
  return CallShell(NIM_MODIFY, &data);
}

// The icon `width` by `height` px from the smallest image at least as wide (the largest
// beyond them). A metric the system does not give (0) is taken as the 16 px image's size.
static HICON LoadIconSized(int width, int height) {
  if (width <= 0 || height <= 0) width = height = iconImages[0].size;
  size_t image = 0;
  while (image + 1 < ICON_IMAGES && iconImages[image].size < width) ++image;
  return static_cast<HICON>(LoadImageW(AppInstance, MAKEINTRESOURCEW(iconImages[image].resource), IMAGE_ICON,
                                       width, height, LR_DEFAULTCOLOR));
}

void LoadPromptIcons(PromptIcons* icons) {
  icons->tray = LoadIconSized(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON));
  icons->balloon = LoadIconSized(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
}

void DestroyPromptIcons(PromptIcons* icons) {
  if (icons->tray != nullptr) DestroyIcon(icons->tray);
  if (icons->balloon != nullptr) DestroyIcon(icons->balloon);
  icons->tray = nullptr;
  icons->balloon = nullptr;
}

// Loaded at the first prompt and kept: loading them is most of what a prompt costs. Null where
// a resource would not load; that is not retried, and null goes to the shell as it is.
static const PromptIcons* KeptPromptIcons() {
  if (!promptIconsLoaded) {
    LoadPromptIcons(&promptIcons);
    promptIconsLoaded = 1;
  }
  return &promptIcons;
}

void ReleasePromptIcon() {
  DestroyPromptIcons(&promptIcons);
  promptIconsLoaded = 0;
}

static void ShowPrompt(HWND window, const char* connectionName, const char* ssid, uint32_t ssidLength,
                       PromptWording wording, int silent) {
  const PromptIcons* icons = KeptPromptIcons();
  PromptTexts texts;
  ComposePromptTexts(connectionName, ssid, ssidLength, wording == PROMPT_REENTER, &texts);
  // Added on every prompt; when the icon is already there this fails and the modification
  // below works on the one that is. The tooltip goes with every balloon, so it always names
  // the request that is pending now.
  SetTrayIcon(window, NIM_ADD, icons->tray);
  ShowBalloon(window, icons->tray, icons->balloon, texts.title, texts.text, texts.tip, silent);
}

void ShowCredentialPrompt(HWND window, const char* connectionName, const char* ssid,
                          uint32_t ssidLength, PromptWording wording) {
  ShowPrompt(window, connectionName, ssid, ssidLength, wording, 0 /* silent */);
}

void ShowCredentialPromptAgain(HWND window, const char* connectionName, const char* ssid,
                               uint32_t ssidLength) {
  ShowPrompt(window, connectionName, ssid, ssidLength, PROMPT_ENTER, 1 /* silent */);
}

void NoteShellRestarted() { InterlockedExchange(&shellRestarted, 1); }

int TakeShellRestarted() { return InterlockedExchange(&shellRestarted, 0) != 0; }
