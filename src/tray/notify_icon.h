// The notification icon and the credential balloon: add/remove the icon, show the balloon,
// compose and show the prompt for the pending request, and the Windows 2000 test (no balloons
// there). shell32 is bound at first use from the system directory, never imported.
#pragma once

#include <windows.h>
#include <stdint.h>

#define TRAY_ICON_ID 101
#define WM_TRAY_NOTIFY 0x87B8

enum PromptWording {
  PROMPT_ENTER,    // "Click to enter credentials..."
  PROMPT_REENTER,  // "Click to re-enter credentials..."
};

// True only when GetVersionExW succeeds and reports 5.0.
BOOL IsWindows2000();

// NIM_ADD or NIM_DELETE of the program's one icon (icon null for the deletion).
BOOL SetTrayIcon(HWND window, DWORD action, HICON icon);

// NIM_MODIFY with the balloon; title (at most 63 units) and text (at most 255) may be null.
BOOL ShowBalloon(HWND window, HICON icon, const wchar_t* title, const wchar_t* text);

// Shows icon and balloon for a request: `connectionName` is the header's 132-byte field, `ssid`
// its 33-byte field (neither is read past its field), `ssidLength` only a switch.
void ShowCredentialPrompt(HWND window, const char* connectionName, const char* ssid,
                          uint32_t ssidLength, PromptWording wording);
