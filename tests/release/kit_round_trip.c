/* A service team's first program, built from the unpacked kit alone (its headers and one of its
 * libraries): starts the program given on the command line with the kit's title, asks for an
 * identity and prints it as "identity=NAME", then waits for the program to end on its own. It
 * plays the user as the shell would report a click on the icon. Exit code 0 for an identity. */
#include <windows.h>
#include <stdio.h>

#include "veskel_client.h"
#include "veskel_client_win32.h"

/* The program's tray window and the message its icon sends (our test tools' tool_window.h). */
#define TRAY_CLASS L"VESKEL"
#define TRAY_TITLE L"Veskel"
#define TRAY_NOTIFY 0x87B8

static volatile LONG g_done;

static DWORD WINAPI ClickUntilDone(void* unused) {
  (void)unused;
  while (!g_done) {
    HWND window = FindWindowW(TRAY_CLASS, TRAY_TITLE);
    if (window != NULL) PostMessageW(window, TRAY_NOTIFY, 0, WM_LBUTTONDOWN);
    Sleep(250);
  }
  return 0;
}

int wmain(int argc, wchar_t** argv) {
  static uint8_t request[VC_MESSAGE_MAX], buffer[VC_MESSAGE_MAX];
  static const uint8_t connectionData[] = {1, 2, 3, 4, 5, 6, 7, 8};
  VcProcess process = {NULL, 0};
  VcRequestFields fields;
  VcRoundTripOptions options;
  VcReply reply;
  wchar_t identity[VC_MESSAGE_MAX];
  uint32_t length = 0, received = 0;
  DWORD lastError = 0;
  HANDLE clicker = NULL;
  int ok = 0;
  VcResult result;
  if (argc != 2) {
    fprintf(stderr, "usage: kit_round_trip.exe PROGRAM.exe\n");
    return 2;
  }
  ZeroMemory(&fields, sizeof fields);
  ZeroMemory(&options, sizeof options);
  fields.opaqueA = 0x4B17u;
  fields.opaqueB = ~0x4B17u;
  fields.eapType = VC_EAP_TYPE_PEAP;
  fields.connectionName = "Kit check";
  fields.data = connectionData;
  fields.dataSize = sizeof connectionData;
  result = VcBuildIdentityRequest(&fields, request, sizeof request, &length);
  if (result == VC_OK) result = VcLaunch(argv[1], VC_PROGRAM_TITLE, &process, &lastError);
  if (result == VC_OK) {
    clicker = CreateThread(NULL, 0, ClickUntilDone, NULL, 0, NULL);
    options.process = process.handle;
    options.processId = process.id;
    options.deadlineMs = 60000;
    result = VcRoundTrip(&options, request, length, buffer, sizeof buffer, &received, &reply, &lastError);
  }
  if (result == VC_OK && reply.kind == VC_REPLY_IDENTITY) result = VcCopyIdentity(&reply, identity, VC_MESSAGE_MAX);
  if (result == VC_OK && reply.kind == VC_REPLY_IDENTITY) {
    printf("identity=%ls\n", identity);
    ok = 1;
  } else if (result == VC_OK) {
    printf("reply kind %d, not an identity\n", (int)reply.kind);
  } else {
    printf("error: %s (system error %lu)\n", VcResultText(result), lastError);
  }
  InterlockedExchange(&g_done, 1);
  if (clicker != NULL) {
    WaitForSingleObject(clicker, INFINITE);
    CloseHandle(clicker);
  }
  if (process.handle != NULL) {
    if (WaitForSingleObject(process.handle, 10000) != WAIT_OBJECT_0) {
      printf("the program did not end on its own\n");
      ok = 0;
    }
    VcProcessEnd(&process, 5000, &lastError);
  }
  return ok ? 0 : 1;
}
