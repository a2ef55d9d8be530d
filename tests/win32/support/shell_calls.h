// Test fixture: records every notification-area call the program makes, through the shell
// seam of the notify icon code, instead of letting it reach the shell.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <vector>

struct ShellCall {
  DWORD message;
  NOTIFYICONDATAW data;  // the members up to guidItem, as passed
  HICON balloonIcon;     // the 4 bytes after guidItem (the Vista layout's hBalloonIcon)
};

// Installs the recorder (forgetting earlier calls); each call then succeeds.
void StartRecordingShellCalls();
// Restores the real shell call.
void StopRecordingShellCalls();
const std::vector<ShellCall>& RecordedShellCalls();
