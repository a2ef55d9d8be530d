// Injected faults from outside the program: its named objects taken before it starts, a
// client that goes while its reply is due, and start-up against a broken EAP library.
#include "hc_scenarios.h"

#include "tool_window.h"

namespace {

const wchar_t* const kPipeName = TOOL_SERVICE_PIPE_NAME;

// Connects, sends the identity request and waits until the program holds it as pending.
int SendIdentityRequest(HcRun* run, HcTarget* target, HcPipe* pipe, size_t* cursor, std::vector<uint8_t>* request) {
  *request = HcIdentityRequest(run->seed);
  return HcSendRequest(run, target, pipe, cursor, *request, "Got Identity request");
}

// The whole road of one request: connect, request, click, the exact reply, the pipe cut.
void ServeOneRequest(HcRun* run, HcTarget* target, HWND window) {
  HcPipe pipe;
  size_t cursor = 0;
  std::vector<uint8_t> request;
  std::vector<uint8_t> reply;
  DWORD error = 0;
  HcPipeInit(&pipe);
  if (SendIdentityRequest(run, target, &pipe, &cursor, &request)) {
    HcClick(window);
    if (!HcPipeReadReply(&pipe, HC_WAIT_MS, &reply, &error)) {
      HcFail(run, "no reply after the click (%u bytes, error %lu)", static_cast<unsigned>(reply.size()),
             static_cast<unsigned long>(error));
    } else if (HcCheckIdentityReply(run, request, reply)) {
      HcSay("hostile: identity reply of %u bytes", static_cast<unsigned>(reply.size()));
    }
  }
  HcPipeRelease(&pipe);
}

int PipeExists() {
  HANDLE client = CreateFileW(kPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  const DWORD error = GetLastError();
  if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
  return client != INVALID_HANDLE_VALUE || error == ERROR_PIPE_BUSY;
}

}  // namespace

void HcRunSquatEvent(HcRun* run, const wchar_t* name, int asSignalledEvent) {
  HcTarget target;
  HWND window = nullptr;
  const int endsAtOnce = !asSignalledEvent || lstrcmpW(name, L"DOT1X_GET_IDENTITY") == 0;
  // Someone else's object under the worker's name, created before the program runs.
  HANDLE squatter = asSignalledEvent ? CreateEventW(nullptr, TRUE /* bManualReset */, TRUE /* signalled */, name)
                                     : CreateMutexW(nullptr, FALSE /* bInitialOwner */, name);
  HcPrepareStandin(run);
  if (squatter == nullptr) {
    HcFail(run, "cannot create the squatting object (error %lu)", static_cast<unsigned long>(GetLastError()));
    return;
  }
  if (!HcStartProgram(run, &target)) goto cleanup;
  if (endsAtOnce) {
    // A mutex: the worker cannot wait on its slot and ends on its own, which ends the process.
    // The click event already set: the worker serves a click with nothing pending and ends.
    HcExpectCleanExit(run, &target, HC_WAIT_MS);
    if (asSignalledEvent && HcTargetCountLines(&target, "User Event") != 1) HcFail(run, "no \"User Event\" line");
    if (PipeExists()) HcFail(run, "the pipe outlived the program");
  } else {
    // A signalled event of another's: the worker takes it as its own and must still serve.
    window = HcFindTrayWindow(HC_WAIT_MS);
    if (window == nullptr) {
      HcFail(run, "the tray window did not appear");
      goto cleanup;
    }
    ServeOneRequest(run, &target, window);
    HcExpectCleanExit(run, &target, HC_WAIT_MS);
  }
  if (!asSignalledEvent && WaitForSingleObject(squatter, 0) != WAIT_OBJECT_0) HcFail(run, "the squatter's mutex was taken");
  if (!run->failed) HcExpectJournalBalanced(run, HcReadJournal(run));

cleanup:
  HcEndRun(run, &target);
  CloseHandle(squatter);
}

void HcRunSquatPipe(HcRun* run) {
  HcTarget target;
  HcPipe client;
  OVERLAPPED connect = {};
  DWORD error = 0;
  HcPipeInit(&client);
  HcPrepareStandin(run);
  connect.hEvent = CreateEventW(nullptr, TRUE /* bManualReset */, FALSE, nullptr);
  // Wine does not enforce the first-instance flag; a squatter allowing one instance does.
  HANDLE squatter = CreateNamedPipeW(kPipeName, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE,
                                     1 /* nMaxInstances */, 4096, 4096, 0 /* nDefaultTimeOut */, nullptr);
  if (squatter == INVALID_HANDLE_VALUE) {
    HcFail(run, "cannot create the squatting pipe (error %lu)", static_cast<unsigned long>(GetLastError()));
    CloseHandle(connect.hEvent);
    return;
  }
  ConnectNamedPipe(squatter, &connect);
  if (!HcStartProgram(run, &target)) goto cleanup;
  // Without its pipe no request can reach the program: it must end on its own, at once.
  HcExpectCleanExit(run, &target, HC_WAIT_MS);
  if (HcTargetCountLines(&target, "<Tray> ERROR:: cannot open the pipe") != 1) HcFail(run, "no line for the pipe");
  if (HcTargetCountLines(&target, "<Tray> Receive NamedPipeEvent") != 0) HcFail(run, "the program saw a client");
  // A client still reaches the squatter, whose one instance the program could not join.
  if (!HcPipeConnect(&client, HC_WAIT_MS, &error)) {
    HcFail(run, "cannot connect to the squatter (error %lu)", static_cast<unsigned long>(error));
  } else if (WaitForSingleObject(connect.hEvent, HC_WAIT_MS) != WAIT_OBJECT_0) {
    HcFail(run, "the client did not reach the squatter");
  }
  if (!run->failed) HcExpectJournalBalanced(run, HcReadJournal(run));

cleanup:
  HcEndRun(run, &target);
  HcPipeRelease(&client);
  CloseHandle(squatter);
  CloseHandle(connect.hEvent);
}

void HcRunVanish(HcRun* run, const char* mode) {
  HcTarget target;
  HcPipe pipe;
  HWND window = nullptr;
  size_t cursor = 0;
  std::vector<uint8_t> request;
  DWORD error = 0;
  const std::string how = mode;
  HcPipeInit(&pipe);
  HcPrepareStandin(run);
  if (how != "before-click" && how != "after-click" && how != "during-dialog" && how != "unread-reply") {
    HcFail(run, "unknown vanish mode %s", mode);
    return;
  }
  // The method's own sign-in dialog holds the worker while the client goes: it learns of that
  // only when it writes the reply, which it then keeps for a client that comes again.
  if (how == "during-dialog") SetEnvironmentVariableW(L"STANDIN_MODE", nullptr);
  window = HcStartWithWindow(run, &target);
  if (window == nullptr) goto cleanup;
  if (!SendIdentityRequest(run, &target, &pipe, &cursor, &request)) goto cleanup;
  if (how == "before-click") {
    // Gone with the request pending: the reply falls due on a pipe without a client.
    HcPipeClose(&pipe);
    Sleep(200);
    HcClick(window);
  } else if (how == "after-click") {
    // Gone while the worker collects and writes.
    HcClick(window);
    HcPipeClose(&pipe);
  } else if (how == "during-dialog") {
    HcClick(window);
    // Shown only after its WM_INITDIALOG: before that its controls may not exist yet.
    HWND dialog = ToolWaitForVisibleWindow(L"#32770", L"Network sign-in", HC_WAIT_MS);
    HcPipeClose(&pipe);
    if (dialog == nullptr) {
      HcFail(run, "the method's sign-in dialog did not open");
    } else {
      Sleep(200);  // the closed end has reached the server side by now
      ToolSetDialogText(dialog, 1002 /* user */, L"alice");
      ToolSetDialogText(dialog, 1003 /* password */, L"secret");
      ToolPressDialogButton(dialog, 1 /* ok */);
      if (!HcTargetWaitLine(&target, "About to send data back to miru", &cursor, HC_WAIT_MS)) {
        HcFail(run, "the worker did not try to write the reply");
      }
    }
  } else {
    // The reply sits unread in the pipe while the program flushes; then the client goes.
    HcClick(window);
    const DWORD start = GetTickCount();
    while (HcPipePeek(&pipe, &error) <= 0 && GetTickCount() - start < HC_WAIT_MS) Sleep(10);
    if (HcPipePeek(&pipe, &error) <= 0) HcFail(run, "the reply never came");
    Sleep(300);
    HcPipeClose(&pipe);
  }
  // A reply whose write found the client gone waits for the next client as long as the close
  // bound (60 s) allows; nobody comes here.
  HcExpectCleanExit(run, &target, how == "during-dialog" ? HC_WAIT_MS + 60000 : HC_WAIT_MS);
  if (!run->failed) HcExpectJournalBalanced(run, HcReadJournal(run));

cleanup:
  HcEndRun(run, &target);
  HcPipeRelease(&pipe);
}

void HcRunStartup(HcRun* run, int expectWindow, const std::vector<std::string>& journal) {
  HcTarget target;
  DWORD exitCode = 0;
  int windowSeen = 0;
  HcPrepareStandin(run);
  if (!HcStartProgram(run, &target)) goto cleanup;
  if (expectWindow) {
    HWND window = HcFindTrayWindow(HC_WAIT_MS);
    if (window == nullptr) {
      HcFail(run, "the tray window did not appear");
      goto cleanup;
    }
    HcMenuExit(window);
    HcExpectCleanExit(run, &target, HC_WAIT_MS);
  } else {
    if (!HcTargetWaitExitWatchingWindow(&target, HC_WAIT_MS, &exitCode, &windowSeen)) {
      HcFail(run, "the program did not end at once");
    } else if (exitCode != 0) {
      HcFail(run, "exit code 0x%lx", static_cast<unsigned long>(exitCode));
    }
    if (windowSeen) HcFail(run, "the program created its window");
    HcExpectNoCrash(run, &target);
  }
  {
    const std::vector<std::string> lines = HcReadJournal(run);
    if (lines != journal) {
      HcFail(run, "the journal differs from what was expected");
      for (const std::string& line : lines) HcSay("  got:  %s", line.c_str());
      for (const std::string& line : journal) HcSay("  want: %s", line.c_str());
    }
  }

cleanup:
  HcEndRun(run, &target);
}
