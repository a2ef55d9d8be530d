// The notification icon and the credential balloon: add/remove the icon (asking the shell for
// its newer notifications), show the balloon and the tooltip, compose and show the prompt for
// the pending request, the note of a restarted shell, and the Windows 2000 test (no balloons
// there). shell32 is bound at first use from the system directory, never imported. Owns the
// prompts' icons (the icon's and the balloon's), from the first prompt to ReleasePromptIcon.
#pragma once

#include <windows.h>
#include <shellapi.h>
#include <stdint.h>

#define TRAY_ICON_ID 101
#define WM_TRAY_NOTIFY 0x87B8

enum PromptWording {
  PROMPT_ENTER,    // "Click to enter credentials..."
  PROMPT_REENTER,  // "Click to re-enter credentials..."
};

// True only when GetVersionExW succeeds and reports 5.0.
BOOL IsWindows2000();

// NIM_ADD or NIM_DELETE of the program's one icon (icon null for the deletion). Every shell
// call uses the size of NOTIFYICONDATAW that the shell took the addition with (956 until then);
// an addition refused before any was taken is tried with 952, then 936. After each addition
// taken, NIM_SETVERSION asks for the newest notifications the shell gives: version 4 where it
// took the 956-byte structure (Vista and later), else version 3; the version taken is kept
// (see ShellTookVersion4).
BOOL SetTrayIcon(HWND window, DWORD action, HICON icon);

// NIM_MODIFY with the balloon and the tooltip; title (at most 63 units), text (at most 255) and
// tip (at most 127) may be null, and a null tip leaves the icon's tooltip as it is. `silent`
// adds NIIF_NOSOUND. Under version 4 the tooltip goes with NIF_SHOWTIP, which that version
// needs to show it. A non-null `largeIcon` is the balloon's own icon (hBalloonIcon,
// NIIF_LARGE_ICON) where the shell takes the Vista form of the structure; older shells show
// `icon` in the balloon.
BOOL ShowBalloon(HWND window, HICON icon, HICON largeIcon, const wchar_t* title, const wchar_t* text,
                 const wchar_t* tip, int silent);

// 1 when the shell took version 4 after the last addition taken.
int ShellTookVersion4();

// The prompts' icons at the sizes the shell draws them: `tray` at the small-icon size
// (SM_CXSMICON by SM_CYSMICON), `balloon` at the large one (SM_CXICON by SM_CYICON). Each comes
// from the smallest of the 16, 24, 32 and 48 px images that is at least that size (the 48 px
// one beyond), so no image is stretched up. Null where a load fails.
struct PromptIcons {
  HICON tray;
  HICON balloon;
};
void LoadPromptIcons(PromptIcons* icons);
void DestroyPromptIcons(PromptIcons* icons);

// Shows icon, balloon and tooltip for a request, the balloon with its sound: `connectionName`
// is the header's 132-byte field, `ssid` its 33-byte field (neither is read past its field),
// `ssidLength` only a switch. The icons (LoadPromptIcons) are loaded at the first prompt and
// kept for the later ones.
void ShowCredentialPrompt(HWND window, const char* connectionName, const char* ssid,
                          uint32_t ssidLength, PromptWording wording);

// The same prompt shown again, with the enter wording and without a sound (NIIF_NOSOUND): on
// today's Windows each balloon is a toast, and each toast plays the sound it is given.
void ShowCredentialPromptAgain(HWND window, const char* connectionName, const char* ssid,
                               uint32_t ssidLength);

// The restarted shell: noted by the window procedure at "TaskbarCreated", taken (and cleared)
// by the worker, whose next re-show then comes without waiting out its interval.
void NoteShellRestarted();
int TakeShellRestarted();

// Destroys the prompts' icons, once, at the end of the worker that prompted; a later prompt
// loads them anew.
void ReleasePromptIcon();

// Test seams. The shell call: `fn` is called in place of shell32's Shell_NotifyIconW with the
// exact NOTIFYICONDATAW (cbSize 956: the structure as the shell knows it since Vista, with
// hBalloonIcon after `guidItem`; 952 or 936 after a refused addition, for the shells of XP and
// 2000); null restores the real call. Either way the size and version a shell took are
// forgotten.
typedef BOOL(WINAPI* ShellNotifyIconFn)(DWORD message, NOTIFYICONDATAW* data);
void SetShellNotifyIconForTest(ShellNotifyIconFn fn);

// The version report of IsWindows2000: `fn` is called in place of GetVersionExW (so that a
// test can report 5.0); null restores the real call.
typedef BOOL(WINAPI* VersionReportFn)(OSVERSIONINFOW* info);
void SetVersionReportForTest(VersionReportFn fn);
