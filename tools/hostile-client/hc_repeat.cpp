// After the answer: the click event set from outside and the click posted again and again
// right after the reply, until the program has ended, on the identity and on the interactive-UI
// road; and a second request written on the same connection at once after the reply, with the
// same clicks. The method must have run once and one reply must have arrived.
#include "hc_scenarios.h"

#include "channel/message_format.h"

namespace {

// How soon after its reply the program must have ended, late request or not.
const DWORD LATE_END_MS = 15000;
const unsigned LATE_CLICK_BURST = 100;
// Clicks posted each round: more than the window can work through meanwhile, as a process
// posting to it in a loop does, so that a window whose loop ends only once its queue has run
// dry would never end.
const unsigned CLICKS_PER_ROUND = 20;

// The run's identity request, or the same bytes as an interactive-UI request whose UI data is
// the identity request's connection data.
std::vector<uint8_t> RoadRequest(const HcRun* run, int interactive) {
  std::vector<uint8_t> bytes = HcIdentityRequest(run->seed);
  if (interactive) {
    RequestHeader* header = reinterpret_cast<RequestHeader*>(bytes.data());
    header->msgType = REQUEST_INTERACTIVE_UI;
    SetLe32(&header->uiDataSize, GetLe32(header->connDataSize));
    SetLe32(&header->uiDataOffset, 0);
    SetLe32(&header->connDataSize, 0);
  }
  return bytes;
}

int CountCalls(const std::vector<std::string>& journal, const std::string& call) {
  int calls = 0;
  for (const std::string& line : journal) {
    if (line.compare(0, call.size() + 1, call + " ") == 0) ++calls;
  }
  return calls;
}

// What a scenario of this file holds: the program, its connection, the reply, the click event.
struct ClickRun {
  HcTarget target;
  HcPipe pipe;
  HWND window;
  HANDLE clickEvent;
  size_t cursor;
  std::vector<uint8_t> reply;
  DWORD error;
  long unexpected;  // bytes that followed the reply
};

// Starts the program (the stand-in's dialog answering `uiOutput`, null: its default) and sends
// `request`; 1 when the program logged `acceptedLine`. ReleaseClickRun follows on every road.
int StartAndSend(HcRun* run, ClickRun* click, const wchar_t* uiOutput, const std::vector<uint8_t>& request,
                 const char* acceptedLine) {
  click->window = nullptr;
  click->clickEvent = nullptr;
  click->cursor = 0;
  click->error = 0;
  click->unexpected = 0;
  HcPipeInit(&click->pipe);
  HcPrepareStandin(run);
  SetEnvironmentVariableW(L"STANDIN_UI_OUTPUT", uiOutput);
  click->window = HcStartWithWindow(run, &click->target);
  return click->window != nullptr &&
         HcSendRequest(run, &click->target, &click->pipe, &click->cursor, request, acceptedLine);
}

// From now on, what a person clicking again, or anyone setting the event, does: the click
// event set and clicks posted until the program has ended, `budgetMs` has passed or bytes
// follow the reply (a second reply: it answered again). Returns the rounds.
unsigned ClickUntilGone(ClickRun* click, DWORD budgetMs) {
  DWORD error = 0;
  unsigned rounds = 0;
  const DWORD start = GetTickCount();
  click->clickEvent = OpenEventW(EVENT_MODIFY_STATE, FALSE /* bInheritHandle */, L"DOT1X_GET_IDENTITY");
  while (click->unexpected <= 0 && WaitForSingleObject(click->target.debuggee.process, 0) == WAIT_TIMEOUT &&
         GetTickCount() - start < budgetMs) {
    if (click->clickEvent != nullptr) SetEvent(click->clickEvent);
    for (unsigned i = 0; i < CLICKS_PER_ROUND; ++i) HcClick(click->window);
    ++rounds;
    click->unexpected = HcPipePeek(&click->pipe, &error);
    Sleep(5);
  }
  return rounds;
}

void ReleaseClickRun(HcRun* run, ClickRun* click) {
  HcEndRun(run, &click->target);
  HcPipeRelease(&click->pipe);
  if (click->clickEvent != nullptr) CloseHandle(click->clickEvent);
}

}  // namespace

void HcRunClicksAfterAnswer(HcRun* run, int interactive) {
  ClickRun click;
  unsigned rounds = 0;
  const std::vector<uint8_t> request = RoadRequest(run, interactive);
  const char* const method = interactive ? "InvokeInteractiveUI" : "GetIdentity";
  if (!StartAndSend(run, &click, interactive ? L"hex:c0ffee" : nullptr, request,
                    interactive ? "Got Interactive UI request" : "Got Identity request")) {
    goto cleanup;
  }
  HcClick(click.window);
  if (!HcPipeReadReply(&click.pipe, HC_WAIT_MS, &click.reply, &click.error) || click.reply[0] != request[0]) {
    HcFail(run, "no reply of the request's type after the click (%u bytes, error %lu)",
           static_cast<unsigned>(click.reply.size()), static_cast<unsigned long>(click.error));
    goto cleanup;
  }
  rounds = ClickUntilGone(&click, HC_WAIT_MS);
  HcExpectCleanExit(run, &click.target, HC_WAIT_MS);
  if (click.unexpected > 0) HcFail(run, "%ld more bytes arrived after the reply", click.unexpected);
  {
    const std::vector<std::string> journal = HcReadJournal(run);
    const int calls = CountCalls(journal, method);
    if (calls != 1) HcFail(run, "the journal shows %d calls of %s, not one", calls, method);
    if (!run->failed) HcExpectJournalBalanced(run, journal);
    HcSay("hostile: %u rounds of the click event and clicks after the %u-byte reply; %d call of %s", rounds,
          static_cast<unsigned>(click.reply.size()), calls, method);
  }

cleanup:
  ReleaseClickRun(run, &click);
}

void HcRunLateRequest(HcRun* run, int otherType) {
  ClickRun click;
  const std::vector<uint8_t> request = HcIdentityRequest(run->seed);
  const std::vector<uint8_t> late = RoadRequest(run, otherType);
  // Where the system reports Windows 2000 the request is answered without a click.
  if (!StartAndSend(run, &click, L"hex:c0ffee", request, "Got Identity request")) goto cleanup;
  if (!HcPipeReadReply(&click.pipe, HC_WAIT_MS, &click.reply, &click.error) ||
      !HcCheckIdentityReply(run, request, click.reply)) {
    if (!run->failed) {
      HcFail(run, "no identity reply (%u bytes, error %lu)", static_cast<unsigned>(click.reply.size()),
             static_cast<unsigned long>(click.error));
    }
    goto cleanup;
  }
  {
    const DWORD replied = GetTickCount();
    // A burst of clicks first, as someone clicking away would post them: the window works
    // through them before its loop can end, and the second request, written at once on the
    // same connection, meets a program that is still there. It may have cut the pipe already.
    for (unsigned i = 0; i < LATE_CLICK_BURST; ++i) HcClick(click.window);
    const int written = HcPipeWrite(&click.pipe, late, HC_WAIT_MS, &click.error);
    const unsigned rounds = ClickUntilGone(&click, LATE_END_MS);
    const DWORD spent = GetTickCount() - replied;
    HcExpectCleanExit(run, &click.target, spent < LATE_END_MS ? LATE_END_MS - spent : 0);
    if (click.unexpected > 0) HcFail(run, "%ld more bytes arrived after the reply", click.unexpected);
    const std::vector<std::string> journal = HcReadJournal(run);
    const int identityCalls = CountCalls(journal, "GetIdentity");
    const int dialogCalls = CountCalls(journal, "InvokeInteractiveUI");
    if (identityCalls != 1 || dialogCalls != 0) {
      HcFail(run, "the journal shows %d calls of GetIdentity and %d of InvokeInteractiveUI, not one of GetIdentity",
             identityCalls, dialogCalls);
    }
    if (!run->failed) HcExpectJournalBalanced(run, journal);
    HcSay("hostile: a %s request %s after the %u-byte reply, then %u rounds of the click event and clicks; "
          "the program ended %lu ms after the reply",
          otherType ? "interactive-UI" : "identity", written ? "written" : "not taken (pipe cut)",
          static_cast<unsigned>(click.reply.size()), rounds, static_cast<unsigned long>(GetTickCount() - replied));
  }

cleanup:
  ReleaseClickRun(run, &click);
}
