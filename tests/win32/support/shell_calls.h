// Test fixture: records every notification-area call the program makes, through the shell
// seam of the notify icon code, instead of letting it reach the shell. Each call is recorded as
// a shell of its size reads it: its first cbSize bytes, the rest zero.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <vector>

struct ShellCall {
  DWORD message;
  NOTIFYICONDATAW data;  // the members up to guidItem, as passed
  HICON balloonIcon;     // the 4 bytes after guidItem (the Vista layout's hBalloonIcon)
  BOOL taken;            // the result the shell gave
};

// Installs the recorder (forgetting earlier calls); each call then succeeds.
void StartRecordingShellCalls();
// Installs a shell of an older kind (forgetting earlier calls): it refuses every call whose
// cbSize exceeds `largestSize`, and, as a shell does, an addition while its icon is there and a
// modification or deletion while it is not, and NIM_SETVERSION above `largestVersion`. A size
// of 0 refuses every call.
void StartShellRefusingAbove(DWORD largestSize, UINT largestVersion);
// Restores the real shell call.
void StopRecordingShellCalls();
const std::vector<ShellCall>& RecordedShellCalls();
