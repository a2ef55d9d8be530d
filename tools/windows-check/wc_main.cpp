// windows-check.exe: settles on one Windows machine what Wine cannot show, run by a person as
// the user who will be prompted. One line per check to stdout and to the report file.
//
//   windows-check.exe [--program PATH] [--report FILE] [--service]
//
//   --program PATH  the installed program (default %ProgramFiles%\Veskel\VeskelTray.exe)
//   --report FILE   the report (default windows-check-report.txt in the current folder)
//   --service       also the elevated round trip through the reference service
//
// Exit code 0 when no line says FAIL, 1 when one does, 2 for a bad command line.
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

#include "wc_check.h"

typedef BOOL(WINAPI* SetDpiAwareCall)();

static int ParseArguments(WcCheck* check, int argc, wchar_t** argv, const wchar_t** report) {
  ExpandEnvironmentStringsW(L"%ProgramFiles%\\Veskel\\VeskelTray.exe", check->program, MAX_PATH);
  for (int index = 1; index < argc; index++) {
    if (wcscmp(argv[index], L"--service") == 0) {
      check->service = 1;
    } else if (wcscmp(argv[index], L"--program") == 0 && index + 1 < argc) {
      if (GetFullPathNameW(argv[++index], MAX_PATH, check->program, nullptr) == 0) return 0;
    } else if (wcscmp(argv[index], L"--report") == 0 && index + 1 < argc) {
      *report = argv[++index];
    } else {
      return 0;
    }
  }
  return 1;
}

int wmain(int argc, wchar_t** argv) {
  static WcCheck check = {};
  const wchar_t* report = L"windows-check-report.txt";
  if (argc == 2 && wcscmp(argv[1], WC_CHILD_OPEN_PIPE) == 0) return WcChildOpenPipe();
  if (!ParseArguments(&check, argc, argv, &report)) {
    fwprintf(stderr, L"usage: windows-check.exe [--program PATH] [--report FILE] [--service]\n");
    return 2;
  }
  // The system DPI as the user sees it, not the 96 that Windows tells a DPI-unaware process.
  const SetDpiAwareCall dpiAware = reinterpret_cast<SetDpiAwareCall>(WcSystemProc(L"user32.dll", "SetProcessDPIAware"));
  if (dpiAware != nullptr) dpiAware();
  GetModuleFileNameW(nullptr, check.self, MAX_PATH);
  check.report = CreateFileW(report, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (check.report == INVALID_HANDLE_VALUE)
    fwprintf(stderr, L"windows-check: %ls cannot be written (error %lu): the lines go to stdout only\n", report,
             GetLastError());
  WcCheckMachine(&check);
  WcCheckEapLibrary(&check);
  WcCheckShell(&check);
  WcCheckProgram(&check);
  // The user's click comes before the pipe checks start programs of their own: only the
  // service's program is there to click.
  if (check.service) WcCheckService(&check);
  WcCheckPipe(&check);
  if (check.report != INVALID_HANDLE_VALUE) {
    CloseHandle(check.report);
    fwprintf(stderr, L"windows-check: %d FAIL line(s); report in %ls\n", check.failures, report);
  }
  return check.failures == 0 ? 0 : 1;
}
