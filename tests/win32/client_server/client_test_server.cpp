// A program for the client library's tests to start, standing in for the real one: what it
// does comes from its start-up title, "veskel-client-test:MODE:PIPE-NAME".
//   serve  creates the pipe, reads one request and answers with an identity reply whose
//          identity is "TITLE|DESKTOP|MARK|FOLDER" (MARK: the value of VESKEL_CLIENT_TEST_MARK
//          in its environment, or "-"; FOLDER: its current directory), then flushes and ends
//   hold   creates the pipe, reads one request and never answers (ends after 60 s)
//   close  the same, but closes the pipe after the request and lives on for 60 s
//   die    the same, but ends after the request
//   handon the same, but first starts itself idle with the pipe inherited, so that the pipe
//          outlives it; ends with that process's id
//   exit   ends at once
//   idle   lives for 60 s without a pipe
//   squat  creates the pipe, sets the event "veskel-client-test-squatting", and ends with the
//          number of bytes a client wrote to it once that client has gone
// Started with the product's own title, as the example starts the program, it is idle.
// The exit code is 0, but for squat; 100 and up when a step failed.
#include <windows.h>

#include <string>

#include "product.h"

namespace {

const DWORD kLiveMs = 60000;

HANDLE CreatePipe(const std::wstring& name, BOOL inheritable) {
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, inheritable};
  return CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096,
                          4096, 0, &attributes);
}

// Starts this program idle, inheriting every inheritable handle; its process id, or 0.
DWORD StartHeir() {
  wchar_t path[MAX_PATH];
  if (GetModuleFileNameW(nullptr, path, MAX_PATH) == 0) return 0;
  wchar_t title[] = L"veskel-client-test:idle:-";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.lpTitle = title;
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(path, nullptr, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started)) return 0;
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return started.dwProcessId;
}

int Connect(HANDLE pipe) { return ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED; }

// Reads one whole request (its header's totalLength); its length, or 0.
DWORD ReadRequest(HANDLE pipe, BYTE* buffer) {
  DWORD have = 0;
  DWORD need = 214;
  while (have < need) {
    DWORD count = 0;
    if (!ReadFile(pipe, buffer + have, 4096 - have, &count, nullptr) || count == 0) return 0;
    have += count;
    if (have >= 214) {
      need = buffer[1] | buffer[2] << 8 | buffer[3] << 16 | static_cast<DWORD>(buffer[4]) << 24;
      if (need < 214 || need > 4096) return 0;
    }
  }
  return have;
}

void Store32(BYTE* at, DWORD value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(value >> (8 * i));
}

int Serve(HANDLE pipe, const std::wstring& title) {
  BYTE buffer[4096];
  if (ReadRequest(pipe, buffer) == 0) return 102;
  STARTUPINFOW startup;
  GetStartupInfoW(&startup);
  wchar_t mark[64] = L"-";
  if (GetEnvironmentVariableW(L"VESKEL_CLIENT_TEST_MARK", mark, 64) == 0) lstrcpyW(mark, L"-");
  wchar_t folder[MAX_PATH] = L"?";
  GetCurrentDirectoryW(MAX_PATH, folder);
  const std::wstring identity =
      title + L"|" + (startup.lpDesktop != nullptr ? startup.lpDesktop : L"(none)") + L"|" + mark + L"|" + folder;
  const DWORD units = static_cast<DWORD>(identity.size());
  const DWORD total = 214 + 2 * units;
  if (total > 4096) return 103;
  buffer[0] = 1;
  Store32(buffer + 1, total);
  Store32(buffer + 198, 0);  // no user data
  Store32(buffer + 202, 0);
  Store32(buffer + 206, units);
  Store32(buffer + 210, 0);
  for (DWORD i = 0; i < units; ++i) {
    buffer[214 + 2 * i] = static_cast<BYTE>(identity[i]);
    buffer[214 + 2 * i + 1] = static_cast<BYTE>(identity[i] >> 8);
  }
  DWORD written = 0;
  if (!WriteFile(pipe, buffer, total, &written, nullptr) || written != total) return 104;
  FlushFileBuffers(pipe);
  return 0;
}

int Squat(HANDLE pipe) {
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"veskel-client-test-squatting");
  if (ready == nullptr) return 105;
  SetEvent(ready);
  CloseHandle(ready);
  // A client that came and went before the connect leaves ERROR_NO_DATA: nothing was written.
  if (!Connect(pipe)) return GetLastError() == ERROR_NO_DATA ? 0 : 101;
  BYTE buffer[4096];
  DWORD total = 0;
  DWORD count = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) && count > 0) total += count;
  return static_cast<int>(total);
}

}  // namespace

int wmain() {
  STARTUPINFOW startup;
  GetStartupInfoW(&startup);
  const std::wstring title = startup.lpTitle != nullptr ? startup.lpTitle : L"";
  if (title == PRODUCT_DISPLAY_NAME) {
    Sleep(kLiveMs);
    return 0;
  }
  const std::wstring prefix = L"veskel-client-test:";
  if (title.compare(0, prefix.size(), prefix) != 0) return 110;
  const size_t colon = title.find(L':', prefix.size());
  if (colon == std::wstring::npos) return 111;
  const std::wstring mode = title.substr(prefix.size(), colon - prefix.size());
  const std::wstring name = title.substr(colon + 1);
  if (mode == L"exit") return 0;
  if (mode == L"idle") {
    Sleep(kLiveMs);
    return 0;
  }
  HANDLE pipe = CreatePipe(name, mode == L"handon");
  if (pipe == INVALID_HANDLE_VALUE) return 100;
  int code = 0;
  if (mode == L"squat") {
    code = Squat(pipe);
  } else if (!Connect(pipe)) {
    code = 101;
  } else if (mode == L"serve") {
    code = Serve(pipe, title);
  } else {
    BYTE buffer[4096];
    if (ReadRequest(pipe, buffer) == 0) code = 102;
    if (mode == L"handon") return static_cast<int>(StartHeir());
    if (mode == L"close") {
      DisconnectNamedPipe(pipe);
      CloseHandle(pipe);
      pipe = INVALID_HANDLE_VALUE;
    }
    if (mode != L"die") Sleep(kLiveMs);
  }
  if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
  return code;
}
