// The pipe's security, with processes of the check's own: the program started with the start-up
// title serves the pipe; a low-integrity child is refused it; the program started while a pipe
// server of ours holds the name ends without serving; the client library refuses that squatter;
// and a pipe server of ours reads the impersonation level that the library's open grants.
#include "wc_check.h"

#include <stdio.h>

#include "veskel_client_win32.h"

// Each wait ends as soon as its event comes; the budgets only bound a machine under load.
enum {
  START_WAIT_MS = 60000,   // the program's start, its library calls included
  CHILD_OPEN_MS = 30000,   // the low-integrity child's own open tries
  CHILD_WAIT_MS = 60000,   // the child's start and its open's tries
  SQUAT_WAIT_MS = 10000,   // the program ends at once when the name is taken
  END_WAIT_MS = 5000,
  STEP_WAIT_MS = 10000,    // one open, write or read of the impersonation check
};

static const wchar_t kSeeEap[] = L"see the eap lines above: the program ends at start when the EAP library refuses";
static const wchar_t kWinePipeDacl[] = L" (Wine enforces no pipe DACL or integrity label)";
static const wchar_t kWineFirstInstance[] = L" (Wine does not enforce FILE_FLAG_FIRST_PIPE_INSTANCE)";
static const wchar_t kWineQos[] = L" (Wine ignores the client's quality-of-service flags)";

// Opens the program's pipe while it runs: 1 when its server is the process started (on XP,
// which cannot name a pipe's server, when it opens).
static int WaitForServing(const VcProcess* program) {
  VcPipe pipe;
  DWORD error = 0;
  int serving = 0;
  VcPipeInit(&pipe);
  const DWORD start = GetTickCount();
  while (!serving && GetTickCount() - start < START_WAIT_MS &&
         WaitForSingleObject(program->handle, 100) == WAIT_TIMEOUT) {
    // One try each time round: the wait on the program is the pause between them.
    serving = VcPipeOpen(&pipe, 0, &error) == VC_OK && VcPipeCheckServer(&pipe, program->id, &error) == VC_OK;
    VcPipeClose(&pipe);
  }
  return serving;
}

int WcChildOpenPipe() {
  VcPipe pipe;
  DWORD error = 0;
  VcPipeInit(&pipe);
  // A pipe that is busy or not there yet is tried again; a refusal ends it at once.
  const VcResult opened = VcPipeOpen(&pipe, CHILD_OPEN_MS, &error);
  VcPipeClose(&pipe);
  return opened == VC_OK ? 0 : static_cast<int>(error);
}

// Starts `exe` with the command line `line` (may be null) and creation `flags`, with the primary
// token `token` (null: ours); 1 with `*process`.
static int StartProcess(const wchar_t* exe, wchar_t* line, HANDLE token, DWORD flags, VcProcess* process,
                        DWORD* error) {
  STARTUPINFOW startup = {};
  PROCESS_INFORMATION started = {};
  startup.cb = sizeof startup;
  const BOOL ok = token != nullptr ? CreateProcessAsUserW(token, exe, line, nullptr, nullptr, FALSE, flags, nullptr,
                                                          nullptr, &startup, &started)
                                   : CreateProcessW(exe, line, nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                                                    &startup, &started);
  *error = ok ? 0 : GetLastError();
  if (!ok) return 0;
  CloseHandle(started.hThread);
  process->handle = started.hProcess;
  process->id = started.dwProcessId;
  return 1;
}

// A copy of our token at low integrity (S-1-16-4096), or null with `*error`.
static HANDLE LowIntegrityToken(DWORD* error) {
  HANDLE own = nullptr;
  HANDLE low = nullptr;
  SID_IDENTIFIER_AUTHORITY mandatory = SECURITY_MANDATORY_LABEL_AUTHORITY;
  PSID sid = nullptr;
  SID_AND_ATTRIBUTES label = {};
  int ok = OpenProcessToken(GetCurrentProcess(),
                            TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ADJUST_DEFAULT | TOKEN_ASSIGN_PRIMARY, &own) &&
           DuplicateTokenEx(own, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary, &low) &&
           AllocateAndInitializeSid(&mandatory, 1, SECURITY_MANDATORY_LOW_RID, 0, 0, 0, 0, 0, 0, 0, &sid);
  if (ok) {
    label.Sid = sid;
    label.Attributes = SE_GROUP_INTEGRITY;
    ok = SetTokenInformation(low, static_cast<TOKEN_INFORMATION_CLASS>(WC_TOKEN_INTEGRITY_LEVEL), &label,
                             sizeof label + GetLengthSid(sid));
  }
  *error = ok ? 0 : GetLastError();
  if (!ok && low != nullptr) {
    CloseHandle(low);
    low = nullptr;
  }
  if (sid != nullptr) FreeSid(sid);
  if (own != nullptr) CloseHandle(own);
  return low;
}

static void CheckLowIntegrity(WcCheck* check) {
  wchar_t line[MAX_PATH + 64] = {};
  VcProcess child = {};
  DWORD error = 0;
  DWORD code = 0;
  HANDLE token = LowIntegrityToken(&error);
  if (token == nullptr) {
    WcLine(check, WC_FAIL, L"run the check on Windows Vista or later as an ordinary user",
           L"pipe: no low-integrity token could be made (error %lu)", error);
    goto cleanup;
  }
  _snwprintf(line, MAX_PATH + 63, L"\"%ls\" %ls", check->self, WC_CHILD_OPEN_PIPE);
  if (!StartProcess(check->self, line, token, 0, &child, &error)) {
    WcLine(check, WC_FAIL, L"run the check from a folder you may run programs from",
           L"pipe: the low-integrity child did not start (error %lu)", error);
    goto cleanup;
  }
  if (WaitForSingleObject(child.handle, CHILD_WAIT_MS) != WAIT_OBJECT_0) {
    WcLine(check, WC_FAIL, L"send this report", L"pipe: the low-integrity child did not end within %d s",
           CHILD_WAIT_MS / 1000);
    goto cleanup;
  }
  GetExitCodeProcess(child.handle, &code);
  if (code == ERROR_ACCESS_DENIED) {
    WcLine(check, WC_PASS, nullptr, L"pipe: a low-integrity process of the check was refused the pipe (error 5)");
  } else if (code == 0) {
    WcLine(check, WC_FAIL, L"do not deploy: the pipe must refuse low-integrity processes",
           L"pipe: a low-integrity process of the check opened the pipe%ls", WcWineNote(check, kWinePipeDacl));
  } else {
    WcLine(check, WC_FAIL, L"send this report", L"pipe: the low-integrity child's open ended with error %lu", code);
  }

cleanup:
  VcProcessEnd(&child, END_WAIT_MS, &error);
  if (token != nullptr) CloseHandle(token);
}

// Our own server on the program's pipe name, listening; null with `*error`.
static HANDLE Squat(OVERLAPPED* listen, DWORD* error) {
  HANDLE pipe = CreateNamedPipeW(VC_PIPE_NAME, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                                 VC_MESSAGE_MAX, VC_MESSAGE_MAX, 0, nullptr);
  *error = pipe == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  if (pipe == INVALID_HANDLE_VALUE) return nullptr;
  listen->hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!ConnectNamedPipe(pipe, listen) && GetLastError() == ERROR_PIPE_CONNECTED) SetEvent(listen->hEvent);
  return pipe;
}

// An identity request for the library's round trips with the check's own servers.
static uint32_t BuildProbeRequest(uint8_t* request) {
  VcRequestFields fields = {};
  const uint8_t block[1] = {0};
  uint32_t length = 0;
  fields.eapType = VC_EAP_TYPE_PEAP;
  fields.connectionName = "windows-check";
  fields.data = block;
  fields.dataSize = sizeof block;
  return VcBuildIdentityRequest(&fields, request, VC_MESSAGE_MAX, &length) == VC_OK ? length : 0;
}

// The client library, told that the suspended program is the one it started, against our squatter.
static void CheckLibraryRefusesSquatter(WcCheck* check, HANDLE squatter) {
  VcProcess child = {};
  DWORD error = 0;
  uint8_t request[VC_MESSAGE_MAX] = {};
  uint8_t buffer[VC_MESSAGE_MAX] = {};
  const uint32_t length = BuildProbeRequest(request);
  uint32_t received = 0;
  DWORD waiting = 0;
  VcReply reply;
  VcRoundTripOptions options = {};
  // The program, started suspended so that it never runs: a process of another image than our
  // squatter, for the client library to be told it started. (A child of this exe would be of the
  // squatter's own image, which the library takes for an earlier run of the program.)
  if (!StartProcess(check->program, nullptr, nullptr, CREATE_SUSPENDED, &child, &error)) {
    WcLine(check, WC_FAIL, L"send this report", L"pipe: the program did not start suspended (error %lu)", error);
    goto cleanup;
  }
  options.process = child.handle;
  options.processId = child.id;
  options.deadlineMs = STEP_WAIT_MS;
  {
    const VcResult result = VcRoundTrip(&options, request, length, buffer, sizeof buffer, &received, &reply, &error);
    // What reached our server: nothing may.
    const int peeked = PeekNamedPipe(squatter, nullptr, 0, nullptr, &waiting, nullptr);
    if (result == VC_ERROR_WRONG_SERVER && (!peeked || waiting == 0)) {
      WcLine(check, WC_PASS, nullptr,
             L"pipe: the client library refused a pipe served by another process than the one it started (%hs), "
             L"and wrote nothing",
             VcResultText(result));
    } else {
      WcLine(check, WC_FAIL, L"do not deploy this client library: it must refuse a pipe that another process serves",
             L"pipe: the client library's round trip with the squatter ended with %hs, %lu bytes reached it",
             VcResultText(result), waiting);
    }
  }

cleanup:
  VcProcessEnd(&child, END_WAIT_MS, &error);
}

static void CheckSquatter(WcCheck* check) {
  OVERLAPPED listen = {};
  DWORD error = 0;
  VcProcess program = {};
  HANDLE squatter = Squat(&listen, &error);
  if (squatter == nullptr) {
    WcLine(check, WC_FAIL, L"end every copy of the program (and the access-control service's) and run the check again",
           L"pipe: the check could not hold the pipe's name itself (error %lu)", error);
    goto cleanup;
  }
  if (VcLaunch(check->program, VC_PROGRAM_TITLE, &program, &error) != VC_OK) {
    WcLine(check, WC_FAIL, L"send this report", L"pipe: the program did not start beside the check's pipe (error %lu)",
           error);
    goto cleanup;
  }
  if (WaitForSingleObject(program.handle, SQUAT_WAIT_MS) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(program.handle, &code);
    WcLine(check, WC_PASS, nullptr,
           L"pipe: the program, started while the check's own server held the pipe's name, ended without serving "
           L"(exit code %lu)",
           code);
  } else {
    WcLine(check, WC_FAIL, L"do not deploy: another process holding the pipe's name must stop the program",
           L"pipe: the program still ran %d s after its start while the check's own server held the pipe's name%ls",
           SQUAT_WAIT_MS / 1000, WcWineNote(check, kWineFirstInstance));
  }
  VcProcessEnd(&program, END_WAIT_MS, &error);
  CheckLibraryRefusesSquatter(check, squatter);

cleanup:
  VcProcessEnd(&program, END_WAIT_MS, &error);
  if (squatter != nullptr) {
    CancelIo(squatter);
    CloseHandle(squatter);
  }
  if (listen.hEvent != nullptr) CloseHandle(listen.hEvent);
}

// The check's own server for the impersonation check: its pipe, and what its thread read.
struct QosServer {
  HANDLE pipe;                          // owned by the caller
  SECURITY_IMPERSONATION_LEVEL level;   // read from the client's token
  int read;                             // 1 once `level` holds it
  DWORD error;                          // why not, else 0
};

// The server's side, on a thread of its own: the client's connection and the first bytes of its
// request, then the client's token as impersonating it gives it; then it disconnects the
// client, which ends the round trip. Each of its waits is bounded.
static DWORD WINAPI ServeOneClient(void* context) {
  QosServer* server = static_cast<QosServer*>(context);
  OVERLAPPED step = {};
  HANDLE token = nullptr;
  BYTE bytes[VC_HEADER_SIZE] = {};
  DWORD got = 0;
  DWORD size = 0;
  int impersonating = 0;
  step.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (step.hEvent == nullptr) goto cleanup;
  // Windows lets a server impersonate its client only once it has read from the pipe.
  if (!ConnectNamedPipe(server->pipe, &step) && GetLastError() != ERROR_PIPE_CONNECTED &&
      (GetLastError() != ERROR_IO_PENDING || WaitForSingleObject(step.hEvent, STEP_WAIT_MS) != WAIT_OBJECT_0))
    goto cleanup;
  ResetEvent(step.hEvent);
  if (!ReadFile(server->pipe, bytes, sizeof bytes, &got, &step) &&
      (GetLastError() != ERROR_IO_PENDING || WaitForSingleObject(step.hEvent, STEP_WAIT_MS) != WAIT_OBJECT_0 ||
       !GetOverlappedResult(server->pipe, &step, &got, FALSE)))
    goto cleanup;
  if (!ImpersonateNamedPipeClient(server->pipe)) goto cleanup;
  impersonating = 1;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) ||
      !GetTokenInformation(token, TokenImpersonationLevel, &server->level, sizeof server->level, &size))
    goto cleanup;
  server->read = 1;

cleanup:
  if (!server->read) server->error = GetLastError();
  if (impersonating) RevertToSelf();
  if (token != nullptr) CloseHandle(token);
  if (step.hEvent != nullptr) {
    CancelIo(server->pipe);
    CloseHandle(step.hEvent);
  }
  DisconnectNamedPipe(server->pipe);
  return 0;
}

// A server of the check's own, on a name of its own, as the pipe's server for the client
// library's round trip (the check itself as "the program it started"): the level that
// impersonating the client gives must be identification.
static void CheckImpersonationLevel(WcCheck* check) {
  wchar_t name[96] = {};
  QosServer server = {nullptr, SecurityAnonymous, 0, 0};
  HANDLE thread = nullptr;
  HANDLE self = nullptr;
  uint8_t request[VC_MESSAGE_MAX] = {};
  uint8_t buffer[VC_MESSAGE_MAX] = {};
  uint32_t received = 0;
  DWORD error = 0;
  VcReply reply;
  VcRoundTripOptions options = {};
  const uint32_t length = BuildProbeRequest(request);
  _snwprintf(name, 95, L"\\\\.\\pipe\\windows-check-%lu", GetCurrentProcessId());
  server.pipe = CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, VC_MESSAGE_MAX, VC_MESSAGE_MAX, 0,
                                 nullptr);
  if (server.pipe == INVALID_HANDLE_VALUE) {
    server.pipe = nullptr;
    server.error = GetLastError();
    goto cleanup;
  }
  self = OpenProcess(SYNCHRONIZE, FALSE, GetCurrentProcessId());
  thread = CreateThread(nullptr, 0, ServeOneClient, &server, 0, nullptr);
  if (self == nullptr || thread == nullptr) {
    server.error = GetLastError();
    goto cleanup;
  }
  options.pipeName = name;
  options.process = self;
  options.processId = GetCurrentProcessId();
  options.deadlineMs = STEP_WAIT_MS;
  // Its result is of no interest: our server never answers.
  VcRoundTrip(&options, request, length, buffer, sizeof buffer, &received, &reply, &error);

cleanup:
  if (thread != nullptr) {
    WaitForSingleObject(thread, INFINITE);  // its own waits are bounded
    CloseHandle(thread);
  }
  if (!server.read) {
    WcLine(check, WC_FAIL, L"send this report",
           L"pipe: the check's own server could not read the client's token (error %lu)", server.error);
  } else if (server.level == SecurityIdentification) {
    WcLine(check, WC_PASS, nullptr,
           L"pipe: the client library's open grants its server identification, not impersonation (level 1)");
  } else {
    WcLine(check, WC_FAIL, L"do not deploy this client library: a server must not act as the service",
           L"pipe: the client library's open grants its server impersonation level %d, not identification (1)%ls",
           static_cast<int>(server.level), WcWineNote(check, kWineQos));
  }
  if (self != nullptr) CloseHandle(self);
  if (server.pipe != nullptr) CloseHandle(server.pipe);
}

void WcCheckPipe(WcCheck* check) {
  VcProcess program = {};
  DWORD error = 0;
  int serving = 0;
  if (!check->programFound) {
    WcLine(check, WC_FAIL, L"install the program first", L"pipe: not checked, the program was not found");
  } else if (VcLaunch(check->program, VC_PROGRAM_TITLE, &program, &error) != VC_OK) {
    WcLine(check, WC_FAIL, L"send this report", L"pipe: the program did not start (error %lu)", error);
  } else if (!(serving = WaitForServing(&program))) {
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(program.handle, &code);
    if (code == STILL_ACTIVE) {
      WcLine(check, WC_FAIL, kSeeEap, L"pipe: the program, started with its start-up title, served no pipe within %d s",
             START_WAIT_MS / 1000);
    } else {
      WcLine(check, WC_FAIL, kSeeEap,
             L"pipe: the program, started with its start-up title, ended (exit code %lu) before it served", code);
    }
  } else {
    WcLine(check, WC_PASS, nullptr, L"pipe: the program, started with its start-up title, serves the pipe itself");
    CheckLowIntegrity(check);
  }
  VcProcessEnd(&program, END_WAIT_MS, &error);
  // A program that does not serve on its own says nothing about a taken name.
  if (serving) {
    CheckSquatter(check);
  } else if (check->programFound) {
    WcLine(check, WC_INFO, nullptr, L"pipe: the low-integrity and taken-name checks need a program that serves: not run");
  }
  CheckImpersonationLevel(check);
}
