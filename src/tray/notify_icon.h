// The notification icon and the credential balloon: add/remove the icon, show the balloon,
// compose and show the prompt for the pending request, and the Windows 2000 test (no balloons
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
// an addition refused before any was taken is tried with 952, then 936.
BOOL SetTrayIcon(HWND window, DWORD action, HICON icon);

// NIM_MODIFY with the balloon; title (at most 63 units) and text (at most 255) may be null.
// A non-null `largeIcon` is the balloon's own icon (hBalloonIcon, NIIF_LARGE_ICON) where the
// shell takes the Vista form of the structure; older shells show `icon` in the balloon.
BOOL ShowBalloon(HWND window, HICON icon, HICON largeIcon, const wchar_t* title, const wchar_t* text);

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

// Shows icon and balloon for a request: `connectionName` is the header's 132-byte field, `ssid`
// its 33-byte field (neither is read past its field), `ssidLength` only a switch. The icons
// (LoadPromptIcons) are loaded at the first prompt and kept for the later ones.
void ShowCredentialPrompt(HWND window, const char* connectionName, const char* ssid,
                          uint32_t ssidLength, PromptWording wording);

// Destroys the prompts' icons, once, at the end of the worker that prompted; a later prompt
// loads them anew.
void ReleasePromptIcon();

// Test seams. The shell call: `fn` is called in place of shell32's Shell_NotifyIconW with the
// exact NOTIFYICONDATAW (cbSize 956: the structure as the shell knows it since Vista, with
// hBalloonIcon after `guidItem`; 952 or 936 after a refused addition, for the shells of XP and
// 2000); null restores the real call. Either way the size a shell took is forgotten.
typedef BOOL(WINAPI* ShellNotifyIconFn)(DWORD message, NOTIFYICONDATAW* data);
void SetShellNotifyIconForTest(ShellNotifyIconFn fn);

// The version report of IsWindows2000: `fn` is called in place of GetVersionExW (so that a
// test can report 5.0); null restores the real call.
typedef BOOL(WINAPI* VersionReportFn)(OSVERSIONINFOW* info);
void SetVersionReportForTest(VersionReportFn fn);
