/* The service's life: RUNNING with stop accepted, one round trip per control code 128 on the
 * service's own thread, STOPPED once the stop event has ended the round trip in progress (its
 * cancel event) and everything is released. The handler only sets events and reports. */
#include "rs_service.h"

#include <stdio.h>

#include "rs_report.h"
#include "rs_round_trip.h"

/* How long the service manager is told to wait for a stop: the cancel, ending the program and
 * the last line take well under it. */
#define RS_STOP_WAIT_HINT_MS 5000

typedef struct RsService {
  const wchar_t* programPath;
  SERVICE_STATUS_HANDLE statusHandle;
  SERVICE_STATUS status; /* under `lock`: the handler and the service's thread both report */
  CRITICAL_SECTION lock;
  HANDLE stop;    /* manual-reset: the service stops; also the round trip's cancel event */
  HANDLE request; /* auto-reset: a round trip was asked for (several while one runs: one more) */
  RsReport report;
} RsService;

/* The one service of this process: the service manager's callbacks carry no record to
 * ServiceMain. */
static RsService rsService;
static wchar_t rsServiceName[] = RS_SERVICE_NAME;

static void SetState(RsService* service, DWORD state, DWORD exitCode, DWORD waitHint) {
  EnterCriticalSection(&service->lock);
  service->status.dwCurrentState = state;
  service->status.dwWin32ExitCode = exitCode;
  service->status.dwWaitHint = waitHint;
  service->status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  service->status.dwCheckPoint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : service->status.dwCheckPoint + 1;
  SetServiceStatus(service->statusHandle, &service->status);
  LeaveCriticalSection(&service->lock);
}

static DWORD WINAPI HandleControl(DWORD control, DWORD eventType, LPVOID eventData, LPVOID context) {
  RsService* service = context;
  (void)eventType;
  (void)eventData;
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      SetState(service, SERVICE_STOP_PENDING, NO_ERROR, RS_STOP_WAIT_HINT_MS);
      SetEvent(service->stop);
      return NO_ERROR;
    case RS_CONTROL_ROUND_TRIP:
      SetEvent(service->request);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

static void RunRoundTrips(RsService* service) {
  static wchar_t line[RS_LINE_UNITS];
  HANDLE slots[2];
  unsigned count = 0;
  slots[0] = service->stop;
  slots[1] = service->request;
  swprintf(line, RS_LINE_UNITS, RS_LINE_PREFIX L"running; the program: %ls", service->programPath);
  RsReportLine(&service->report, line, 0);
  while (WaitForMultipleObjects(2, slots, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
    const int answered = RsRoundTrip(service->programPath, service->stop, ++count, line, RS_LINE_UNITS);
    RsReportLine(&service->report, line, !answered);
  }
  swprintf(line, RS_LINE_UNITS, RS_LINE_PREFIX L"stopped after %u round trips", count);
  RsReportLine(&service->report, line, 0);
}

static void WINAPI ServiceMain(DWORD argc, LPWSTR* argv) {
  RsService* service = &rsService;
  DWORD exitCode = NO_ERROR;
  (void)argc;
  (void)argv;
  service->statusHandle = RegisterServiceCtrlHandlerExW(RS_SERVICE_NAME, HandleControl, service);
  if (service->statusHandle == NULL) return; /* nothing to report to */
  service->status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  SetState(service, SERVICE_START_PENDING, NO_ERROR, 3000);
  service->stop = CreateEventW(NULL, TRUE, FALSE, NULL);
  service->request = CreateEventW(NULL, FALSE, FALSE, NULL);
  RsReportOpen(&service->report, RS_SERVICE_NAME);
  if (service->stop == NULL || service->request == NULL) {
    exitCode = GetLastError();
  } else {
    SetState(service, SERVICE_RUNNING, NO_ERROR, 0);
    RunRoundTrips(service);
  }
  RsReportClose(&service->report);
  if (service->request != NULL) CloseHandle(service->request);
  if (service->stop != NULL) CloseHandle(service->stop);
  service->request = service->stop = NULL;
  SetState(service, SERVICE_STOPPED, exitCode, 0);
}

int RsServiceRun(const wchar_t* programPath) {
  SERVICE_TABLE_ENTRYW table[2];
  int ran;
  table[0].lpServiceName = rsServiceName;
  table[0].lpServiceProc = ServiceMain;
  table[1].lpServiceName = NULL;
  table[1].lpServiceProc = NULL;
  rsService.programPath = programPath;
  InitializeCriticalSection(&rsService.lock);
  ran = StartServiceCtrlDispatcherW(table) != 0;
  if (!ran) RsComplain(L"reference-service: not started by the service manager");
  DeleteCriticalSection(&rsService.lock);
  return ran;
}
