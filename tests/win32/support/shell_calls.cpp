// Records notification-area calls through the shell seam.
#include "support/shell_calls.h"

#include <string.h>

#include "tray/notify_icon.h"

static std::vector<ShellCall> recordedCalls;

static BOOL WINAPI RecordShellCall(DWORD message, NOTIFYICONDATAW* data) {
  ShellCall call;
  memset(&call, 0, sizeof call);
  call.message = message;
  memcpy(&call.data, data, sizeof call.data);
  if (data->cbSize >= sizeof(NOTIFYICONDATAW) + sizeof(HICON)) {
    memcpy(&call.balloonIcon, reinterpret_cast<const BYTE*>(data) + sizeof(NOTIFYICONDATAW),
           sizeof(HICON));
  }
  recordedCalls.push_back(call);
  return TRUE;
}

void StartRecordingShellCalls() {
  recordedCalls.clear();
  SetShellNotifyIconForTest(RecordShellCall);
}

void StopRecordingShellCalls() { SetShellNotifyIconForTest(nullptr); }

const std::vector<ShellCall>& RecordedShellCalls() { return recordedCalls; }
