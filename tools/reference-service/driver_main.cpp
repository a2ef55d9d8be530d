// reference-service-driver.exe: drives reference-service.exe under the service manager as a
// test: installs it with its own `install`, starts it (StartServiceW), asks for round trips
// (ControlService 128), plays the user on the program it starts (the icon's click, the
// stand-in method's sign-in dialog when it shows one), reads the service's and the program's
// lines on the system-wide debug output, stops it and removes it with its own `remove`.
//
//   reference-service-driver.exe e2e SERVICE-EXE PROGRAM-EXE
//       one answered round trip, then a stop while a second prompt is pending: the service
//       must report stopped within 5 s and leave no program behind
//   reference-service-driver.exe repeat COUNT SERVICE-EXE PROGRAM-EXE
//       COUNT answered round trips in one service process: its handle count after the last
//       must equal the count after the first
//
// It stays alive while the service runs (Wine ends its services when no ordinary process of
// the prefix is left). Prints one line per step; exit code 0 when every check held, 1 when one
// failed (after stopping and removing the service), 2 for a bad command line.
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "driver_service.h"
#include "rs_service.h"
#include "tool_dbwin.h"
#include "tool_handles.h"
#include "tool_window.h"

namespace {

const wchar_t kDisplayName[] = L"Veskel reference service (test)";
// Every wait ends when its thing appears; this only bounds a wait for what never comes.
const DWORD kBudgetMs = 60000;
const DWORD kStopLimitMs = 5000;
const DWORD kPollMs = 20;
const char kDefaultIdentity[] = "standin-user";  // the stand-in method's scripted identity

struct Driver {
  std::wstring serviceExe;
  std::wstring programExe;
  ToolDbwin monitor;
  int monitorRunning;
  int installed;
  SC_HANDLE service;  // SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS | SERVICE_USER_DEFINED_CONTROL
  DWORD serviceId;
  size_t serviceCursor;  // the next service line to look at
  size_t programCursor;  // the next program line to look at
};

// A prompt the program shows: the process (owned), its window.
struct Prompt {
  DWORD programId;
  HANDLE program;
  HWND window;
};

int Fail(const char* what) {
  printf("FAILED: %s\n", what);
  fflush(stdout);
  return 0;
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

int Install(Driver* driver) {
  DWORD exitCode = 1;
  const std::wstring command = Quoted(driver->serviceExe) + L" install " + Quoted(driver->programExe) + L" " +
                               Quoted(kDisplayName);
  if (!DrvRunCommand(command, kBudgetMs, &exitCode) || exitCode != 0) return Fail("install did not succeed");
  driver->installed = 1;
  driver->service = DrvOpenService(RS_SERVICE_NAME, SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS |
                                                     SERVICE_QUERY_CONFIG | SERVICE_USER_DEFINED_CONTROL);
  if (driver->service == nullptr) return Fail("the installed service cannot be opened");
  // What the service manager now holds: our display name, an own process, on demand, and a
  // command line that names the program by its full path.
  union {
    QUERY_SERVICE_CONFIGW config;
    BYTE bytes[8192];
  } held;
  DWORD needed = 0;
  wchar_t full[MAX_PATH];
  if (!QueryServiceConfigW(driver->service, &held.config, sizeof held, &needed)) return Fail("no service config");
  if (GetFullPathNameW(driver->programExe.c_str(), MAX_PATH, full, nullptr) == 0) return Fail("no program path");
  printf("install ok: display=\"%ls\" command=%ls\n", held.config.lpDisplayName, held.config.lpBinaryPathName);
  if (wcscmp(held.config.lpDisplayName, kDisplayName) != 0) return Fail("the display name is not the one given");
  if (held.config.dwServiceType != SERVICE_WIN32_OWN_PROCESS) return Fail("not an own-process service");
  if (held.config.dwStartType != SERVICE_DEMAND_START) return Fail("not started on demand");
  if (_wcsnicmp(held.config.lpBinaryPathName, L"\"", 1) != 0 ||
      wcsstr(held.config.lpBinaryPathName, Quoted(full).c_str()) == nullptr)
    return Fail("the command line does not name the program, quoted, by its full path");
  return 1;
}

int Start(Driver* driver) {
  SERVICE_STATUS_PROCESS status = {};
  DWORD elapsed = 0;
  ToolDbwinLine line;
  if (!StartServiceW(driver->service, 0, nullptr)) return Fail("StartServiceW failed");
  if (!DrvWaitState(driver->service, SERVICE_RUNNING, kBudgetMs, &status, &elapsed)) return Fail("not running");
  driver->serviceId = status.dwProcessId;
  printf("start ok: running after %lu ms, pid %lu\n", elapsed, status.dwProcessId);
  if (driver->serviceId == 0 || driver->serviceId == GetCurrentProcessId()) return Fail("not a process of its own");
  if (!ToolDbwinWaitLine(&driver->monitor, driver->serviceId, "<reference-service> running", &driver->serviceCursor,
                         kBudgetMs, &line))
    return Fail("no \"running\" line from the service");
  return 1;
}

// 1 when the shell holds the icon of `window`: a modification that changes nothing succeeds
// only for an icon that is there.
int IconShown(HWND window) {
  NOTIFYICONDATAW data = {};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = 101;  // the program's icon
  return Shell_NotifyIconW(NIM_MODIFY, &data) ? 1 : 0;
}

// Waits for the program of round trip `number` to take the request and show its icon. The
// service's line for that round trip ends the wait too: then it failed before the prompt.
int WaitPrompt(Driver* driver, unsigned number, int quiet, Prompt* prompt) {
  char needle[64];
  ToolDbwinLine line;
  DWORD owner = 0;
  snprintf(needle, sizeof needle, "round trip %u:", number);
  const DWORD start = GetTickCount();
  while (!ToolDbwinFindLine(&driver->monitor, 0, TOOL_LINE_IDENTITY_TAKEN, &driver->programCursor, &line)) {
    size_t at = driver->serviceCursor;
    ToolDbwinLine early;
    if (ToolDbwinFindLine(&driver->monitor, driver->serviceId, needle, &at, &early)) {
      printf("  service: %s\n", early.text.c_str());
      return Fail("the round trip ended before the program took the request");
    }
    if (GetTickCount() - start >= kBudgetMs) return Fail("the program did not take a request");
    WaitForSingleObject(driver->monitor.arrived, kPollMs);
  }
  prompt->programId = line.processId;
  prompt->program = OpenProcess(SYNCHRONIZE, FALSE, line.processId);
  if (prompt->program == nullptr) return Fail("the program is not there");
  for (;;) {
    prompt->window = FindWindowW(TOOL_TRAY_CLASS, TOOL_TRAY_TITLE);
    if (prompt->window != nullptr && GetWindowThreadProcessId(prompt->window, &owner) != 0 &&
        owner == prompt->programId && IconShown(prompt->window))
      break;
    if (GetTickCount() - start >= kBudgetMs) return Fail("the program's icon did not appear");
    Sleep(kPollMs);
  }
  if (!quiet)
    printf("prompt %u ok: program pid %lu, request taken and icon shown after %lu ms\n", number, prompt->programId,
         GetTickCount() - start);
  return 1;
}

void ReleasePrompt(Prompt* prompt) {
  if (prompt->program != nullptr) CloseHandle(prompt->program);
  prompt->program = nullptr;
}

// Clicks the prompt's icon, answers the method's sign-in dialog if it shows one, and waits for the
// service's line of round trip `number`; it must carry the identity given.
int ClickAndCheck(Driver* driver, const Prompt* prompt, unsigned number, std::string* serviceLine) {
  char needle[64], typed[32];
  ToolDbwinLine line;
  int answered = 0;
  snprintf(needle, sizeof needle, "round trip %u:", number);
  snprintf(typed, sizeof typed, "alice-%u", number);
  if (!ToolClickTrayIcon(prompt->window))
    return Fail("the click could not be posted");
  const DWORD start = GetTickCount();
  while (!ToolDbwinFindLine(&driver->monitor, driver->serviceId, needle, &driver->serviceCursor, &line)) {
    HWND dialog = FindWindowW(L"#32770", L"Network sign-in");
    if (!answered && dialog != nullptr && IsWindowVisible(dialog)) {
      const std::wstring user(typed, typed + strlen(typed));
      if (!ToolSetDialogText(dialog, 1002, user) || !ToolSetDialogText(dialog, 1003, L"secret") ||
          !ToolPressDialogButton(dialog, 1))
        return Fail("the sign-in dialog could not be answered");
      answered = 1;
    }
    if (GetTickCount() - start >= kBudgetMs) return Fail("no line from the service for the round trip");
    WaitForSingleObject(driver->monitor.arrived, kPollMs);
  }
  *serviceLine = line.text;
  char expected[128];
  snprintf(expected, sizeof expected, "%s identity reply, identity \"%s\",", needle,
           answered ? typed : kDefaultIdentity);
  if (line.text.find(expected) == std::string::npos) {
    printf("  service: %s\n  expected: %s\n", line.text.c_str(), expected);
    return Fail("the service's line does not carry the identity given");
  }
  // The service's line comes once its round trip is done, and that leaves nothing running.
  if (WaitForSingleObject(prompt->program, 0) != WAIT_OBJECT_0) return Fail("the program still runs after its reply");
  return 1;
}

int RoundTrip(Driver* driver, unsigned number, int quiet) {
  SERVICE_STATUS status;
  Prompt prompt = {0, nullptr, nullptr};
  std::string line;
  int ok = 0;
  if (!ControlService(driver->service, RS_CONTROL_ROUND_TRIP, &status)) {
    Fail("ControlService(128) failed");
  } else if (WaitPrompt(driver, number, quiet, &prompt) && ClickAndCheck(driver, &prompt, number, &line)) {
    if (!quiet) printf("round trip %u ok: %s\n", number, line.c_str());
    ok = 1;
  }
  ReleasePrompt(&prompt);
  return ok;
}

// Waits for the service's process to end, then removes the service with its own `remove`.
int Remove(Driver* driver) {
  DWORD exitCode = 1;
  const DWORD start = GetTickCount();
  while (!DrvProcessGone(driver->serviceId)) {
    if (GetTickCount() - start >= kBudgetMs) return Fail("the service's process did not end");
    Sleep(kPollMs);
  }
  CloseServiceHandle(driver->service);
  driver->service = nullptr;
  if (!DrvRunCommand(Quoted(driver->serviceExe) + L" remove", kBudgetMs, &exitCode) || exitCode != 0)
    return Fail("remove did not succeed");
  driver->installed = 0;
  SC_HANDLE gone = DrvOpenService(RS_SERVICE_NAME, SERVICE_QUERY_STATUS);
  if (gone != nullptr || GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST) {
    if (gone != nullptr) CloseServiceHandle(gone);
    return Fail("the service is still registered after remove");
  }
  printf("remove ok\n");
  return 1;
}

int StopAndRemove(Driver* driver) {
  SERVICE_STATUS status;
  SERVICE_STATUS_PROCESS after = {};
  DWORD stopMs = 0;
  if (!ControlService(driver->service, SERVICE_CONTROL_STOP, &status)) return Fail("stop refused");
  if (!DrvWaitState(driver->service, SERVICE_STOPPED, kBudgetMs, &after, &stopMs)) return Fail("never stopped");
  printf("stop ok: stopped after %lu ms\n", stopMs);
  return Remove(driver);
}

// After a failure: the service stopped and removed as far as possible, the lines shown.
void CleanUp(Driver* driver) {
  if (driver->service != nullptr) {
    SERVICE_STATUS status;
    ControlService(driver->service, SERVICE_CONTROL_STOP, &status);
    CloseServiceHandle(driver->service);
    driver->service = nullptr;
  }
  if (driver->installed) {
    DWORD exitCode = 1;
    DrvRunCommand(Quoted(driver->serviceExe) + L" remove", kBudgetMs, &exitCode);
  }
  if (driver->monitorRunning) {
    printf("debug output seen:\n");
    ToolDbwinPrintFrom(&driver->monitor, 0);
  }
}

// One answered round trip, then a stop while the second prompt is pending.
int RunEndToEnd(Driver* driver) {
  SERVICE_STATUS status;
  SERVICE_STATUS_PROCESS after = {};
  Prompt prompt = {0, nullptr, nullptr};
  ToolDbwinLine line;
  DWORD stopMs = 0;
  int ok = 0;
  if (!Install(driver) || !Start(driver) || !RoundTrip(driver, 1, 0)) goto cleanup;
  if (!ControlService(driver->service, RS_CONTROL_ROUND_TRIP, &status)) {
    Fail("ControlService(128) failed");
    goto cleanup;
  }
  if (!WaitPrompt(driver, 2, 0, &prompt)) goto cleanup;
  if (!ControlService(driver->service, SERVICE_CONTROL_STOP, &status)) {
    Fail("stop refused");
    goto cleanup;
  }
  if (!DrvWaitState(driver->service, SERVICE_STOPPED, kBudgetMs, &after, &stopMs)) {
    Fail("the service never reported stopped");
    goto cleanup;
  }
  printf("stop during the prompt: stopped after %lu ms (limit %lu)\n", stopMs, kStopLimitMs);
  if (stopMs > kStopLimitMs) {
    Fail("the stop took longer than 5 s");
    goto cleanup;
  }
  // Stopped means done: the program must be gone by now, not some time later.
  if (WaitForSingleObject(prompt.program, 0) != WAIT_OBJECT_0) {
    Fail("the program is left running after the stop");
    goto cleanup;
  }
  if (FindWindowW(TOOL_TRAY_CLASS, TOOL_TRAY_TITLE) != nullptr) {
    Fail("a program window is left after the stop");
    goto cleanup;
  }
  if (!ToolDbwinWaitLine(&driver->monitor, driver->serviceId, "round trip 2: cancelled, the service stops; the program was ended",
                         &driver->serviceCursor, kBudgetMs, &line)) {
    Fail("no line for the cancelled round trip");
    goto cleanup;
  }
  printf("round trip 2 ok: %s\n", line.text.c_str());
  if (!Remove(driver)) goto cleanup;
  ok = 1;
cleanup:
  ReleasePrompt(&prompt);
  return ok;
}

// The service's handle count once it is idle. Its last act, the round trip's line, hands the text
// to our monitor and only then closes the three handles the debug-output writer opened; so the
// count is read until three readings in a row agree (-1 when it cannot be read or never settles).
long SettledHandleCount(DWORD processId) {
  long last = ToolProcessHandleCount(processId);
  int same = 1;
  const DWORD start = GetTickCount();
  while (same < 3) {
    if (last < 0 || GetTickCount() - start >= kBudgetMs) return -1;
    Sleep(kPollMs);
    const long now = ToolProcessHandleCount(processId);
    same = now == last ? same + 1 : 1;
    last = now;
  }
  return last;
}

// `count` answered round trips in one service process, its handles counted after the first
// and after the last.
int RunRepeat(Driver* driver, unsigned count) {
  long first = -1, last = -1;
  if (!Install(driver) || !Start(driver)) return 0;
  const DWORD start = GetTickCount();
  for (unsigned i = 1; i <= count; ++i) {
    if (!RoundTrip(driver, i, i != 1 && i != count)) {
      printf("round trip %u of %u failed\n", i, count);
      return 0;
    }
    if (i == 1) first = SettledHandleCount(driver->serviceId);
    if (i == count) last = SettledHandleCount(driver->serviceId);
  }
  const DWORD spent = GetTickCount() - start;
  printf("repeat: %u round trips in %lu ms (%lu ms each); service handles after the first %ld, after the last %ld\n",
         count, spent, spent / count, first, last);
  if (first < 0 || last < 0) return Fail("the service's handles could not be counted");
  if (first != last) return Fail("the service's handle count changed between the first and the last round trip");
  return StopAndRemove(driver);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Driver driver;
  driver.installed = 0;
  driver.service = nullptr;
  driver.serviceId = 0;
  driver.serviceCursor = driver.programCursor = 0;
  int ok = 0;
  const int e2e = argc == 4 && wcscmp(argv[1], L"e2e") == 0;
  const int repeat = argc == 5 && wcscmp(argv[1], L"repeat") == 0 && _wtoi(argv[2]) > 0;
  if (!e2e && !repeat) {
    fprintf(stderr, "usage: reference-service-driver.exe e2e SERVICE-EXE PROGRAM-EXE | "
                    "repeat COUNT SERVICE-EXE PROGRAM-EXE\n");
    return 2;
  }
  driver.serviceExe = argv[argc - 2];
  driver.programExe = argv[argc - 1];
  DWORD error = 0;
  driver.monitorRunning = ToolDbwinStart(&driver.monitor, &error);
  if (!driver.monitorRunning) {
    printf("FAILED: the debug-output monitor did not start (error %lu)\n", error);
  } else {
    ok = e2e ? RunEndToEnd(&driver) : RunRepeat(&driver, static_cast<unsigned>(_wtoi(argv[2])));
  }
  if (!ok) CleanUp(&driver);
  if (driver.service != nullptr) CloseServiceHandle(driver.service);
  ToolDbwinStop(&driver.monitor);  // also after a failed start
  printf("result %s\n", ok ? "ok" : "failed");
  return ok ? 0 : 1;
}
