// The service's whole round trip, timed two ways in one process: through the client library
// (VcLaunch, VcBuildIdentityRequest, VcRoundTrip: start, open, check the server, write, wait,
// parse, check the echo) and the same steps with bare Win32 calls and a hand-made parse. A
// thread of ours plays the user: when the program's debugger output (read from the system-wide
// buffer; no debugger is attached) says it took the request, it posts the icon's click. Both
// ways share that click, the program and the stand-in method, so their difference is the
// library's own cost.
//
//   bench_service.exe PAIRS PROGRAM.exe
//
// PAIRS round trips each way, taking turns (which goes first alternates); prints key=value
// lines: library_us and bare_us (medians, microseconds from QueryPerformanceCounter, from
// just before the start to the parsed reply), pairs, ok=1 when every round trip succeeded.
// The one call, VcAsk, is timed a third way, from just before the start until it returns with
// the program ended: ask_us, beside bare_end_us, the bare steps until the program has ended
// (its pipe closed first, as VcAsk does).
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "channel/message_format.h"
#include "product.h"
#include "tool_dbwin.h"
#include "tool_window.h"
#include "veskel_client.h"
#include "veskel_client_win32.h"

namespace {

const DWORD kStepTimeoutMs = 30000;
const DWORD kOpenPauseMs = 20;  // the pause between opens while the pipe is not there yet
const uint8_t kConnectionData[40] = {1, 2, 3, 4, 5, 6, 7, 8};

double g_countsPerUs = 1.0;

double Since(LARGE_INTEGER from) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart - from.QuadPart) / g_countsPerUs;
}

// The user: a click for every request the program takes.
struct Clicker {
  ToolDbwin monitor;
  volatile LONG stop;
  HANDLE thread;
};

DWORD WINAPI ClickEachRequest(LPVOID parameter) {
  Clicker* clicker = static_cast<Clicker*>(parameter);
  size_t cursor = 0;
  ToolDbwinLine line;
  while (!clicker->stop) {
    if (!ToolDbwinWaitLine(&clicker->monitor, 0, TOOL_LINE_IDENTITY_TAKEN, &cursor, 200, &line)) continue;
    HWND window = FindWindowW(TOOL_TRAY_CLASS, TOOL_TRAY_TITLE);
    if (window != nullptr) ToolClickTrayIcon(window);
  }
  return 0;
}

VcRequestFields Fields(uint32_t tag) {
  static const uint8_t ssid[] = {'c', 'o', 'r', 'p', '-', 'w', 'i', 'f', 'i'};
  VcRequestFields fields = {};
  fields.opaqueA = tag;
  fields.opaqueB = ~tag;
  fields.eapType = VC_EAP_TYPE_PEAP;
  fields.connectionName = "Office LAN";
  fields.ssid = ssid;
  fields.ssidLength = sizeof ssid;
  fields.data = kConnectionData;
  fields.dataSize = sizeof kConnectionData;
  return fields;
}

// Waits for the program to end (untimed: the next start needs the single instance free).
void AwaitEnd(HANDLE process) {
  if (WaitForSingleObject(process, kStepTimeoutMs) != WAIT_OBJECT_0) TerminateProcess(process, 1);
}

int LibraryRoundTrip(const wchar_t* program, uint32_t tag, double* us) {
  static uint8_t request[VC_MESSAGE_MAX];
  VcProcess process = {nullptr, 0};
  VcRoundTripOptions options = {};
  VcReply reply = {};
  uint32_t length = 0, received = 0;
  DWORD lastError = 0;
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  const VcRequestFields fields = Fields(tag);
  VcResult result = VcLaunch(program, VC_PROGRAM_TITLE, &process, &lastError);
  if (result == VC_OK) result = VcBuildIdentityRequest(&fields, request, sizeof request, &length);
  if (result == VC_OK) {
    static uint8_t buffer[VC_MESSAGE_MAX];
    options.process = process.handle;
    options.processId = process.id;
    result = VcRoundTrip(&options, request, length, buffer, sizeof buffer, &received, &reply, &lastError);
  }
  const int ok = result == VC_OK && reply.kind == VC_REPLY_IDENTITY;
  *us = Since(start);
  if (!ok) printf("library_error=%s (system error %lu)\n", VcResultText(result), lastError);
  if (process.handle != nullptr) {
    AwaitEnd(process.handle);
    VcProcessClose(&process);
  }
  return ok;
}

// The one call: start, round trip, parsed reply, and the program's own end awaited.
int AskRoundTrip(const wchar_t* program, uint32_t tag, double* us) {
  static uint8_t request[VC_MESSAGE_MAX];
  VcReply reply = {};
  uint32_t length = 0;
  DWORD lastError = 0;
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  const VcRequestFields fields = Fields(tag);
  VcResult result = VcBuildIdentityRequest(&fields, request, sizeof request, &length);
  if (result == VC_OK) {
    static uint8_t buffer[VC_MESSAGE_MAX];
    result = VcAsk(program, VC_SESSION_CALLER, nullptr, request, length, buffer, sizeof buffer, &reply, &lastError);
  }
  *us = Since(start);
  const int ok = result == VC_OK && reply.kind == VC_REPLY_IDENTITY;
  if (!ok) printf("ask_error=%s (system error %lu)\n", VcResultText(result), lastError);
  return ok;
}

// One overlapped transfer on the pipe, waiting for it or for the program's end.
int Transfer(HANDLE pipe, HANDLE event, HANDLE program, int write, uint8_t* bytes, DWORD size, DWORD* done) {
  OVERLAPPED overlapped = {};
  overlapped.hEvent = event;
  *done = 0;
  const BOOL now = write ? WriteFile(pipe, bytes, size, nullptr, &overlapped) : ReadFile(pipe, bytes, size, nullptr, &overlapped);
  if (!now && GetLastError() != ERROR_IO_PENDING) return 0;
  HANDLE slots[2] = {event, program};
  if (WaitForMultipleObjects(2, slots, FALSE, kStepTimeoutMs) != WAIT_OBJECT_0) {
    CancelIo(pipe);
    GetOverlappedResult(pipe, &overlapped, done, TRUE);
    return 0;
  }
  return GetOverlappedResult(pipe, &overlapped, done, FALSE) ? 1 : 0;
}

typedef BOOL(WINAPI* ServerProcessIdFn)(HANDLE, PULONG);

// The same steps by hand: CreateProcessW with the title (on our own desktop, as VcLaunch), open
// with retries, the server's process checked, the request packed, written, the reply read to
// its totalLength and taken apart.
int BareRoundTrip(const wchar_t* program, uint32_t tag, double* us, double* usToEnd) {
  static uint8_t request[PIPE_BUFFER_SIZE], reply[PIPE_BUFFER_SIZE];
  STARTUPINFOW startup = {};
  PROCESS_INFORMATION process = {};
  HANDLE pipe = INVALID_HANDLE_VALUE, event = nullptr;
  DWORD done = 0, got = 0;
  int ok = 0;
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  static const ServerProcessIdFn serverProcessId = reinterpret_cast<ServerProcessIdFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetNamedPipeServerProcessId")));
  wchar_t title[] = PRODUCT_DISPLAY_NAME;
  startup.cb = sizeof startup;
  startup.lpTitle = title;
  if (!CreateProcessW(program, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) goto cleanup;
  for (;;) {
    pipe = CreateFileW(L"\\\\.\\pipe\\MIRU_DOT1X_NAME_PIPE", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) break;
    const DWORD error = GetLastError();
    if (error == ERROR_PIPE_BUSY) {
      WaitNamedPipeW(L"\\\\.\\pipe\\MIRU_DOT1X_NAME_PIPE", kOpenPauseMs);
    } else if (error != ERROR_FILE_NOT_FOUND || WaitForSingleObject(process.hProcess, kOpenPauseMs) != WAIT_TIMEOUT) {
      goto cleanup;
    }
  }
  if (serverProcessId != nullptr) {
    ULONG server = 0;
    if (!serverProcessId(pipe, &server) || server != process.dwProcessId) goto cleanup;
  }
  event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) goto cleanup;
  {
    const VcRequestFields fields = Fields(tag);
    const DWORD total = HEADER_SIZE + fields.dataSize;
    RequestHeader* header = reinterpret_cast<RequestHeader*>(request);
    memset(request, 0, total);
    header->msgType = REQUEST_IDENTITY;
    SetLe32(&header->totalLength, total);
    SetLe32(&header->opaqueA, fields.opaqueA);
    SetLe32(&header->eapType, fields.eapType);
    SetLe32(&header->opaqueB, fields.opaqueB);
    memcpy(header->connectionName, fields.connectionName, strlen(fields.connectionName));
    memcpy(header->ssid, fields.ssid, fields.ssidLength);
    SetLe32(&header->ssidLength, fields.ssidLength);
    SetLe32(&header->connDataSize, fields.dataSize);
    memcpy(request + HEADER_SIZE, fields.data, fields.dataSize);
    if (!Transfer(pipe, event, process.hProcess, 1, request, total, &done) || done != total) goto cleanup;
  }
  {
    DWORD want = HEADER_SIZE;
    while (got < want) {
      if (!Transfer(pipe, event, process.hProcess, 0, reply + got, want - got, &done) || done == 0) goto cleanup;
      got += done;
      if (got >= HEADER_SIZE) {
        want = GetLe32(reinterpret_cast<RequestHeader*>(reply)->totalLength);
        if (want < HEADER_SIZE || want > PIPE_BUFFER_SIZE) goto cleanup;
      }
    }
    const RequestHeader* header = reinterpret_cast<const RequestHeader*>(reply);
    const uint32_t userSize = GetLe32(header->userDataSize), userOffset = GetLe32(header->userDataOffset);
    const uint32_t units = GetLe32(header->uiDataSize), identityAt = GetLe32(header->uiDataOffset);
    ok = header->msgType == REQUEST_IDENTITY && got == want && GetLe32(header->opaqueA) == tag &&
         GetLe32(header->opaqueB) == ~tag && userOffset == 0 && identityAt == userSize &&
         HEADER_SIZE + identityAt + 2ull * units == got;
  }
cleanup:
  *us = Since(start);
  if (!ok) printf("bare_error=%lu\n", GetLastError());
  if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
  if (event != nullptr) CloseHandle(event);
  if (process.hProcess != nullptr) {
    AwaitEnd(process.hProcess);
    *usToEnd = Since(start);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  return ok;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 || _wtoi(argv[1]) <= 0) {
    fprintf(stderr, "usage: bench_service.exe PAIRS PROGRAM.exe\n");
    return 2;
  }
  const int pairs = _wtoi(argv[1]);
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  g_countsPerUs = static_cast<double>(frequency.QuadPart) / 1e6;
  Clicker clicker;
  clicker.stop = 0;
  clicker.thread = nullptr;
  DWORD error = 0;
  int ok = ToolDbwinStart(&clicker.monitor, &error);
  if (!ok) printf("monitor_error=%lu\n", error);
  if (ok) clicker.thread = CreateThread(nullptr, 0, ClickEachRequest, &clicker, 0, nullptr);
  ok = ok && clicker.thread != nullptr;
  std::vector<double> library, bare, ask, bareToEnd;
  for (int i = 0; ok && i < pairs; ++i) {
    double a = 0, b = 0, c = 0, d = 0;
    const uint32_t tag = 0x5EC00000u + static_cast<uint32_t>(i);
    if (i % 2 == 0)
      ok = LibraryRoundTrip(argv[2], tag, &a) && BareRoundTrip(argv[2], tag, &b, &d) && AskRoundTrip(argv[2], tag, &c);
    else
      ok = AskRoundTrip(argv[2], tag, &c) && BareRoundTrip(argv[2], tag, &b, &d) && LibraryRoundTrip(argv[2], tag, &a);
    library.push_back(a);
    bare.push_back(b);
    ask.push_back(c);
    bareToEnd.push_back(d);
  }
  if (clicker.thread != nullptr) {
    InterlockedExchange(&clicker.stop, 1);
    WaitForSingleObject(clicker.thread, INFINITE);
    CloseHandle(clicker.thread);
  }
  ToolDbwinStop(&clicker.monitor);
  if (ok) {
    printf("library_us=%.1f\nbare_us=%.1f\nask_us=%.1f\nbare_end_us=%.1f\npairs=%d\n", Median(library), Median(bare),
           Median(ask), Median(bareToEnd), pairs);
  }
  printf("ok=%d\n", ok ? 1 : 0);
  return ok ? 0 : 1;
}
