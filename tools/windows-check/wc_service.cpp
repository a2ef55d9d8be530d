// --service, run elevated: the reference service (reference-service.exe beside this exe) is
// installed, started and asked for one round trip; the user clicks the icon and signs in; the
// program that the service started is read (session, integrity level, user) and the service's
// own line about the round trip; then the service is removed again. Every wait is bounded.
#include "wc_check.h"

#include <stdio.h>
#include <string.h>
#include <tlhelp32.h>

#include "tool_dbwin.h"
#include "veskel_client_win32.h"

// Drives a reference service through its whole life and reports each step as a check line.
// WcCheckService finds the executable, runs it once to install the service, hands an open service
// handle to RoundTrip, and runs the executable again to remove it. RoundTrip starts the service,
// sends it one control code, looks for the program among the children of the service's process,
// and then waits for a debug-output line from that same process. The process ID from the service's
// running status therefore ties both lookups together. Once the install has succeeded, each later
// failure is reported and still leads on to the removal.
enum {
  // The lowest code Windows leaves to services for controls of their own (128 to 255); sending it
  // needs SERVICE_USER_DEFINED_CONTROL on the handle.
  ROUND_TRIP_CODE = 128,
  TOOL_WAIT_MS = 30000,
  // Bounds two waits separately: for the service to be running, and then for its program to
  // appear.
  START_WAIT_MS = 60000,
  // With both runs of the tool the bounds add up to 30 + 60 + 60 + 120 + 30 = 300 seconds at
  // worst.
  USER_WAIT_MS = 120000,
};

// The install command line does not carry this name, so it has to equal the one
// reference-service.exe registers by itself.
static const wchar_t kServiceName[] = L"VeskelReference";

// Its lines (stdout and stderr, a few lines at most) as INFO lines of the report.
static void ReportOutput(WcCheck* check, HANDLE readEnd) {
  // Zero-filled, and read with one byte less than its size, so the terminator fits even after a
  // full read of 4095 bytes.
  char bytes[4096] = {};
  DWORD got = 0;
  DWORD waiting = 0;
  // The caller still holds the write end open, so ReadFile on an empty pipe would block for good;
  // the peek returns at once and lets a silent run report nothing.
  if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0 ||
      !ReadFile(readEnd, bytes, sizeof bytes - 1, &got, nullptr))
    return;
  bytes[got] = '\0';
  // Cuts the text in place at each CR or LF. For "a\r\nb" it reports "a", meets an empty piece
  // between CR and LF and skips it, then reports "b" and stops at the terminator.
  for (char* line = bytes; *line != '\0';) {
    char* end = line + strcspn(line, "\r\n");
    const char next = *end;
    *end = '\0';
    if (*line != '\0') WcLine(check, WC_INFO, nullptr, L"service: reference-service.exe: %hs", line);
    line = next != '\0' ? end + 1 : end;
  }
}

// Runs reference-service.exe with `arguments`; its exit code, or -1 when it did not run or end.
static long RunReferenceService(WcCheck* check, const wchar_t* exe, const wchar_t* arguments) {
  // Zero-filled and printed with one unit less, because _snwprintf adds no terminator when it
  // truncates. It must be a writable array: CreateProcessW may modify its command line.
  wchar_t line[3 * MAX_PATH] = {};
  STARTUPINFOW startup = {};
  PROCESS_INFORMATION started = {};
  // The TRUE makes both pipe handles inheritable, which the child needs in order to write to its
  // end.
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  DWORD code = 0;
  long result = -1;
  if (!CreatePipe(&readEnd, &writeEnd, &inherited, 4096)) return -1;
  // Takes the read end back out of inheritance, so the child gets only the end it writes to.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  _snwprintf(line, 3 * MAX_PATH - 1, L"\"%ls\" %ls", exe, arguments);
  if (CreateProcessW(exe, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started)) {
    // The pipe is read only after the process has ended, so its output has to fit the pipe's
    // buffer; a child blocked on a full pipe would sit out the 30 seconds and be terminated,
    // giving -1.
    if (WaitForSingleObject(started.hProcess, TOOL_WAIT_MS) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(started.hProcess, &code))
      result = static_cast<long>(code);
    else
      TerminateProcess(started.hProcess, 1);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    // Comes after the wait, when the output is complete, and also runs for a terminated process,
    // so whatever it printed before that still reaches the report.
    ReportOutput(check, readEnd);
  }
  CloseHandle(writeEnd);
  CloseHandle(readEnd);
  return result;
}

// The running program that process `parent` started; 0 while there is none.
static DWORD FindChildProgram(DWORD parent) {
  DWORD found = 0;
  PROCESSENTRY32W entry = {};
  // Process32FirstW fails unless the structure's size is filled in first.
  entry.dwSize = sizeof entry;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  // The first match ends the walk. The parent ID alone would not do, as the service may have other
  // children, and the name alone would also match a copy started by somebody else.
  for (BOOL more = Process32FirstW(snapshot, &entry); more && found == 0; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == parent && lstrcmpiW(entry.szExeFile, L"VeskelTray.exe") == 0)
      found = entry.th32ProcessID;
  }
  CloseHandle(snapshot);
  return found;
}

// Session, integrity level and user of the program the service started.
static void ReportProgram(WcCheck* check, DWORD processId) {
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId);
  HANDLE token = nullptr;
  BYTE user[256] = {};
  DWORD rid = 0;
  DWORD session = 0;
  DWORD size = 0;
  wchar_t name[128] = {};
  wchar_t domain[128] = {};
  DWORD nameUnits = 128;
  DWORD domainUnits = 128;
  SID_NAME_USE use = SidTypeUnknown;
  // Either call may fail; the token is still null then, and cleanup closes just the handles that
  // were obtained.
  if (process == nullptr || !OpenProcessToken(process, TOKEN_QUERY, &token)) {
    WcLine(check, WC_FAIL, L"send this report", L"service: the program it started could not be read (error %lu)",
           GetLastError());
    goto cleanup;
  }
  GetTokenInformation(token, TokenSessionId, &session, sizeof session, &size);
  {
    typedef DWORD(WINAPI * ConsoleSessionCall)();
    const ConsoleSessionCall console =
        reinterpret_cast<ConsoleSessionCall>(WcSystemProc(L"kernel32.dll", "WTSGetActiveConsoleSessionId"));
    // 0xFFFFFFFF is also what Windows returns while no session is attached to the console, so a
    // missing function and a missing session both end in FAIL.
    const DWORD active = console != nullptr ? console() : 0xFFFFFFFF;
    WcLine(check, session == active ? WC_PASS : WC_FAIL, L"the program must run in the signed-in user's session",
           L"service: the program runs in session %lu (the console's: %lu)%ls", session, active,
           WcWineNote(check, L" (Wine's WTSQueryUserToken gives the service's own token, whatever the session)"));
  }
  if (WcIntegrityRid(token, &rid)) {
    // Compares against the high level, 0x3000: a normal user's medium 0x2000 passes, while an
    // elevated 0x3000 or a system 0x4000 fails.
    WcLine(check, rid < SECURITY_MANDATORY_HIGH_RID ? WC_PASS : WC_FAIL,
           L"the program must run with the user's own rights, never the service's",
           L"service: the program runs at integrity level 0x%04lX%ls", rid,
           WcWineNote(check, L" (Wine runs its services as the user, at its one integrity level)"));
  }
  // The SID that TOKEN_USER points to lies in the same buffer, so the buffer must outlive the
  // account lookup.
  if (GetTokenInformation(token, TokenUser, user, sizeof user, &size) &&
      LookupAccountSidW(nullptr, reinterpret_cast<TOKEN_USER*>(user)->User.Sid, name, &nameUnits, domain, &domainUnits,
                        &use)) {
    WcLine(check, WC_INFO, nullptr, L"service: the program runs as %ls\\%ls", domain, name);
  }

cleanup:
  if (token != nullptr) CloseHandle(token);
  if (process != nullptr) CloseHandle(process);
}

// Started, asked for one round trip, the program read, the service's line awaited.
static void RoundTrip(WcCheck* check, SC_HANDLE service) {
  // The locals stand ahead of the first goto because C++ does not allow a jump past their
  // initialization into the cleanup.
  SERVICE_STATUS_PROCESS status = {};
  SERVICE_STATUS control = {};
  DWORD size = 0;
  DWORD error = 0;
  ToolDbwin monitor = {};
  ToolDbwinLine line = {};
  size_t cursor = 0;
  DWORD program = 0;
  // Listening begins before the service starts, so that lines it writes early are not missed. A
  // failure here does not stop the check; it only turns the last step into a warning.
  const int monitoring = ToolDbwinStart(&monitor, &error);
  if (!StartServiceW(service, 0, nullptr)) {
    WcLine(check, WC_FAIL, L"see the Application event log", L"service: it did not start (error %lu)", GetLastError());
    goto cleanup;
  }
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
  // gives 0x200, or 512 ms.
  for (DWORD start = GetTickCount(); GetTickCount() - start < START_WAIT_MS; Sleep(100)) {
    if (QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status, &size) &&
        status.dwCurrentState == SERVICE_RUNNING)
      break;
  }
  // The control is sent only to a running service, since one that is still starting would refuse
  // it. From here on status.dwProcessId is the service's process.
  if (status.dwCurrentState != SERVICE_RUNNING || !ControlService(service, ROUND_TRIP_CODE, &control)) {
    WcLine(check, WC_FAIL, L"see the Application event log", L"service: it did not take the round trip (error %lu)",
           GetLastError());
    goto cleanup;
  }
  WcLine(check, WC_INFO, nullptr,
         L"service: now click the program's icon in the notification area and sign in (waiting up to %d s)",
         USER_WAIT_MS / 1000);
  // Polls every 100 ms and stops at the first match; the service launches the program in its own
  // time after the control returns.
  for (DWORD start = GetTickCount(); program == 0 && GetTickCount() - start < START_WAIT_MS; Sleep(100))
    program = FindChildProgram(status.dwProcessId);
  if (program == 0) {
    WcLine(check, WC_FAIL, L"see the Application event log (source VeskelReference)",
           L"service: no program started by the service within %d s", START_WAIT_MS / 1000);
  } else {
    ReportProgram(check, program);
  }
  if (!monitoring) {
    WcLine(check, WC_WARN, L"read the round trip's line in the Application event log (source VeskelReference)",
           L"service: its lines cannot be read here (debug-output buffer: error %lu)", error);
  } else if (ToolDbwinWaitLine(&monitor, status.dwProcessId, "round trip 1:", &cursor, USER_WAIT_MS, &line)) {
    wchar_t text[512] = {};
    MultiByteToWideChar(CP_ACP, 0, line.text.c_str(), -1, text, 511);
    // A failure reply is a whole round trip too: the user (or the method) said no.
    const int answered = line.text.find("identity reply") != std::string::npos;
    const int refused = line.text.find("failure reply") != std::string::npos;
    // An identity reply passes and a failure reply warns, because the exchange itself worked; a
    // line with neither fails.
    WcLine(check, answered ? WC_PASS : refused ? WC_WARN : WC_FAIL,
           refused ? L"the round trip worked but gave no identity: sign in at the prompt next time"
                   : L"see the line: it names what failed",
           L"service: %ls", text);
  } else {
    WcLine(check, WC_FAIL, L"click the icon and sign in within the time, then run the check again",
           L"service: no round trip ended within %d s", USER_WAIT_MS / 1000);
  }

cleanup:
  // Also reached when the start failed; the stop request then fails too, and its result is
  // ignored. The call does not wait until the service has stopped.
  ControlService(service, SERVICE_CONTROL_STOP, &control);
  ToolDbwinStop(&monitor);
}

void WcCheckService(WcCheck* check) {
  wchar_t exe[MAX_PATH] = {};
  wchar_t arguments[2 * MAX_PATH] = {};
  SC_HANDLE manager = nullptr;
  SC_HANDLE service = nullptr;
  WcCopyText(exe, MAX_PATH, check->self);
  wchar_t* slash = wcsrchr(exe, L'\\');
  // Overwrites the file name behind the last backslash, within the room that is left: for
  // C:\kit\check.exe the name starts at index 7, leaving 260 - 7 = 253 units.
  if (slash != nullptr) WcCopyText(slash + 1, static_cast<size_t>(MAX_PATH - (slash + 1 - exe)), L"reference-service.exe");
  // In the kit the reference service has a folder of its own beside the check's.
  if (slash != nullptr && GetFileAttributesW(exe) == INVALID_FILE_ATTRIBUTES) {
    WcCopyText(slash + 1, static_cast<size_t>(MAX_PATH - (slash + 1 - exe)),
               L"..\\reference-service\\reference-service.exe");
  }
  // Tested before anything is installed, so this return leaves nothing to remove.
  if (!check->programFound) {
    WcLine(check, WC_FAIL, L"install the program first", L"service: not checked, the program was not found");
    return;
  }
  _snwprintf(arguments, 2 * MAX_PATH - 1, L"install \"%ls\" \"Veskel reference service\"", check->program);
  const long installed = RunReferenceService(check, exe, arguments);
  if (installed != 0) {
    WcLine(check, WC_FAIL, L"run the check from an elevated prompt, with reference-service.exe beside it",
           L"service: %ls install ended with %ld", exe, installed);
    return;
  }
  WcLine(check, WC_INFO, nullptr, L"service: %ls installed as %ls", exe, kServiceName);
  manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  // Asks for just the rights RoundTrip uses: start, stop, status query and the custom control.
  service = manager != nullptr ? OpenServiceW(manager, kServiceName, SERVICE_START | SERVICE_STOP |
                                                                         SERVICE_QUERY_STATUS | SERVICE_USER_DEFINED_CONTROL)
                               : nullptr;
  if (service == nullptr) {
    WcLine(check, WC_FAIL, L"run the check from an elevated prompt", L"service: it could not be opened (error %lu)",
           GetLastError());
  } else {
    RoundTrip(check, service);
  }
  // Both handles are closed before the removal, because Windows keeps a deleted service registered
  // until the last handle to it is closed.
  if (service != nullptr) CloseServiceHandle(service);
  if (manager != nullptr) CloseServiceHandle(manager);
  const long removed = RunReferenceService(check, exe, L"remove");
  WcLine(check, removed == 0 ? WC_PASS : WC_FAIL, L"remove it by hand: reference-service.exe remove",
         L"service: removed again (%ld)", removed);
}
