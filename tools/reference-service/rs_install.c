/* Install and remove through the service manager. The service's command line is
 * "THIS-EXE" run "PROGRAM", both quoted and absolute, so that no part of a path with spaces
 * can be taken for another program. */
#include "rs_install.h"

#include <windows.h>
#include <stdio.h>
#include <wchar.h>

#include "rs_report.h"
#include "rs_service.h"

/* Together with the poll interval this allows 10000 / 50 = 200 sleeps. */
#define RS_REMOVE_WAIT_MS 10000
#define RS_REMOVE_POLL_MS 50

/* 1 when `path` fits in MAX_PATH units and holds no quote (it is quoted on the command line). */
static int UsablePath(const wchar_t* path, DWORD length) {
  /* Both path calls return 0 on failure and at least MAX_PATH when the buffer is too small, so the
     length test covers failure and truncation. It must come before wcschr, which needs a filled
     buffer. A path of 259 units passes, 260 does not. */
  return length > 0 && length < MAX_PATH && wcschr(path, L'"') == NULL;
}

int RsInstall(const wchar_t* programPath, const wchar_t* displayName) {
  wchar_t self[MAX_PATH], program[MAX_PATH], command[2 * MAX_PATH + 16];
  SC_HANDLE manager = NULL, service = NULL;
  DWORD attributes, length;
  int ok = 0;

  self[0] = program[0] = L'\0';
  length = GetModuleFileNameW(NULL, self, MAX_PATH);
  if (!UsablePath(self, length)) {
    fwprintf(stderr, L"install: this exe's path is unusable\n");
    goto cleanup;
  }
  length = GetFullPathNameW(programPath, MAX_PATH, program, NULL);
  if (!UsablePath(program, length)) {
    fwprintf(stderr, L"install: the program's path is unusable: %ls\n", programPath);
    goto cleanup;
  }
  attributes = GetFileAttributesW(program);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    fwprintf(stderr, L"install: no program at %ls\n", program);
    goto cleanup;
  }
  if (displayName[0] == L'\0') {
    fwprintf(stderr, L"install: the display name is empty\n");
    goto cleanup;
  }
  swprintf(command, sizeof command / sizeof command[0], L"\"%ls\" run \"%ls\"", self, program);
  manager = OpenSCManagerW(NULL, NULL, SC_MANAGER_CREATE_SERVICE);
  if (manager == NULL) {
    RsComplain(L"install: the service manager refused");
    goto cleanup;
  }
  service = CreateServiceW(manager, RS_SERVICE_NAME, displayName, SERVICE_QUERY_STATUS, SERVICE_WIN32_OWN_PROCESS,
                           SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, command, NULL, NULL, NULL,
                           NULL /* LocalSystem */, NULL);
  if (service == NULL) {
    RsComplain(L"install: creating the service failed");
    goto cleanup;
  }
  wprintf(L"installed %ls (\"%ls\"): %ls\n", RS_SERVICE_NAME, displayName, command);
  ok = 1;
cleanup:
  if (service != NULL) CloseServiceHandle(service);
  if (manager != NULL) CloseServiceHandle(manager);
  return ok;
}

/* Stops the service and waits for SERVICE_STOPPED; 1 when it is (or was) stopped. */
static int StopAndWait(SC_HANDLE service) {
  SERVICE_STATUS status;
  DWORD spent = 0;
  if (!QueryServiceStatus(service, &status)) return 0;
  /* A service that is already stopping is not sent a second stop, only waited for. ControlService
     also refreshes `status`, so the loop below starts from the state after the request. */
  if (status.dwCurrentState != SERVICE_STOPPED && status.dwCurrentState != SERVICE_STOP_PENDING &&
      !ControlService(service, SERVICE_CONTROL_STOP, &status))
    return 0;
  while (status.dwCurrentState != SERVICE_STOPPED && spent < RS_REMOVE_WAIT_MS) {
    Sleep(RS_REMOVE_POLL_MS);
    /* Counts the sleeps alone, not the time spent in the queries, so the real wait can run
       slightly longer. */
    spent += RS_REMOVE_POLL_MS;
    if (!QueryServiceStatus(service, &status)) return 0;
  }
  return status.dwCurrentState == SERVICE_STOPPED;
}

int RsRemove(void) {
  SC_HANDLE manager = NULL, service = NULL;
  int ok = 0;
  manager = OpenSCManagerW(NULL, NULL, SC_MANAGER_CONNECT);
  if (manager == NULL) {
    RsComplain(L"remove: the service manager refused");
    goto cleanup;
  }
  service = OpenServiceW(manager, RS_SERVICE_NAME, DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS);
  if (service == NULL) {
    RsComplain(L"remove: no service " RS_SERVICE_NAME);
    goto cleanup;
  }
  if (!StopAndWait(service)) {
    RsComplain(L"remove: " RS_SERVICE_NAME L" did not stop");
    goto cleanup;
  }
  if (!DeleteService(service)) {
    RsComplain(L"remove: deleting " RS_SERVICE_NAME L" failed");
    goto cleanup;
  }
  wprintf(L"removed %ls\n", RS_SERVICE_NAME);
  ok = 1;
cleanup:
  if (service != NULL) CloseServiceHandle(service);
  if (manager != NULL) CloseServiceHandle(manager);
  return ok;
}
