// Records notification-area calls through the shell seam, and plays shells of older kinds.
#include "support/shell_calls.h"

#include <string.h>

#include "tray/notify_icon.h"

static std::vector<ShellCall> recordedCalls;
static DWORD largestTaken;  // the older shell takes sizes up to this one
static UINT highestVersion;  // and notification versions up to this one
static bool iconThere;

static void Record(DWORD message, const NOTIFYICONDATAW* data, BOOL taken) {
  BYTE seen[sizeof(NOTIFYICONDATAW) + sizeof(HICON)] = {};
  const DWORD size = data->cbSize < sizeof seen ? data->cbSize : static_cast<DWORD>(sizeof seen);
  memcpy(seen, data, size);
  ShellCall call;
  memset(&call, 0, sizeof call);
  call.message = message;
  memcpy(&call.data, seen, sizeof call.data);
  memcpy(&call.balloonIcon, seen + sizeof(NOTIFYICONDATAW), sizeof(HICON));
  call.taken = taken;
  recordedCalls.push_back(call);
}

static BOOL WINAPI RecordShellCall(DWORD message, NOTIFYICONDATAW* data) {
  Record(message, data, TRUE);
  return TRUE;
}

static BOOL WINAPI OlderShell(DWORD message, NOTIFYICONDATAW* data) {
  // A size it knows, and an addition only while no icon is there, any other call only while one
  // is; a version it knows.
  const BOOL taken = data->cbSize <= largestTaken && (message == NIM_ADD) != iconThere &&
                     (message != NIM_SETVERSION || data->uVersion <= highestVersion);
  if (taken && (message == NIM_ADD || message == NIM_DELETE)) iconThere = message == NIM_ADD;
  Record(message, data, taken);
  return taken;
}

void StartRecordingShellCalls() {
  recordedCalls.clear();
  SetShellNotifyIconForTest(RecordShellCall);
}

void StartShellRefusingAbove(DWORD largestSize, UINT largestVersion) {
  recordedCalls.clear();
  largestTaken = largestSize;
  highestVersion = largestVersion;
  iconThere = false;
  SetShellNotifyIconForTest(OlderShell);
}

void StopRecordingShellCalls() { SetShellNotifyIconForTest(nullptr); }

const std::vector<ShellCall>& RecordedShellCalls() { return recordedCalls; }
