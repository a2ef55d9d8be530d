// After the answer: the tray window flooded with messages sent and posted from other threads,
// which must not keep the program past its run, with our debugger attached or without one.
#include "hc_scenarios.h"

#include "tool_window.h"

namespace {

// How soon after its reply the program must have ended.
const DWORD MESSAGES_END_MS = 10000;
// How long the senders keep on at most: far past that bound, so that a program that serves
// them to the end shows as held.
const DWORD FLOOD_MS = 20000;
const WPARAM kNotifyIcon = 0;

enum SendKind { SEND_NOTIFY, SEND_TIMEOUT, POST };

struct Sender {
  SendKind kind;
  HWND window;
  HANDLE process;
  HANDLE thread;
  unsigned long sent;
};

// A mouse move over the icon, which the window takes and ignores, as fast as it goes.
DWORD WINAPI SendAway(void* parameter) {
  Sender* sender = static_cast<Sender*>(parameter);
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < FLOOD_MS && WaitForSingleObject(sender->process, 0) == WAIT_TIMEOUT) {
    if (sender->kind == SEND_NOTIFY) {
      SendNotifyMessageW(sender->window, TOOL_WM_TRAY_NOTIFY, kNotifyIcon, WM_MOUSEMOVE);
    } else if (sender->kind == SEND_TIMEOUT) {
      DWORD_PTR result = 0;
      SendMessageTimeoutW(sender->window, TOOL_WM_TRAY_NOTIFY, kNotifyIcon, WM_MOUSEMOVE, SMTO_NORMAL, 1000, &result);
    } else {
      PostMessageW(sender->window, TOOL_WM_TRAY_NOTIFY, kNotifyIcon, WM_MOUSEMOVE);
    }
    ++sender->sent;
  }
  return 0;
}

}  // namespace

void HcRunMessagesAfterAnswer(HcRun* run, int plain) {
  HcTarget target;
  HcPipe pipe;
  std::vector<uint8_t> reply;
  DWORD error = 0;
  DWORD exitCode = 0;
  // Four threads send without waiting, one with a time-out, one posts.
  const SendKind kinds[] = {SEND_NOTIFY, SEND_NOTIFY, SEND_NOTIFY, SEND_NOTIFY, SEND_TIMEOUT, POST};
  const int kSenders = sizeof kinds / sizeof kinds[0];
  Sender senders[kSenders];
  int started = 0;
  const std::vector<uint8_t> request = HcIdentityRequest(run->seed);
  HcPipeInit(&pipe);
  HcPrepareStandin(run);
  run->plain = plain;
  HWND window = HcStartWithWindow(run, &target);
  if (window == nullptr) goto cleanup;
  // Without a debugger there are no lines to wait for: the click comes once the request has
  // had time to be read, and a click with nothing pending would end the run without a reply.
  if (!HcConnect(run, &pipe)) goto cleanup;
  if (!HcPipeWrite(&pipe, request, HC_WAIT_MS, &error)) {
    HcFail(run, "cannot write the request (error %lu)", static_cast<unsigned long>(error));
    goto cleanup;
  }
  Sleep(1000);
  HcClick(window);
  if (!HcPipeReadReply(&pipe, HC_WAIT_MS, &reply, &error) || !HcCheckIdentityReply(run, request, reply)) {
    if (!run->failed) {
      HcFail(run, "no identity reply (%u bytes, error %lu)", static_cast<unsigned>(reply.size()),
             static_cast<unsigned long>(error));
    }
    goto cleanup;
  }
  {
    const DWORD replied = GetTickCount();
    for (int i = 0; i < kSenders; ++i) {
      senders[i] = {kinds[i], window, target.debuggee.process, nullptr, 0};
      senders[i].thread = CreateThread(nullptr, 0, SendAway, &senders[i], 0, nullptr);
      if (senders[i].thread == nullptr) break;
      ++started;
    }
    if (!HcTargetWaitExit(&target, MESSAGES_END_MS, &exitCode)) {
      HcFail(run, "the program was still there %lu ms after the reply, under the messages",
             static_cast<unsigned long>(MESSAGES_END_MS));
    } else if (exitCode != 0) {
      HcFail(run, "the program ended with exit code 0x%lx", static_cast<unsigned long>(exitCode));
    }
    const DWORD ended = GetTickCount() - replied;
    unsigned long sent = 0;
    for (int i = 0; i < started; ++i) {
      WaitForSingleObject(senders[i].thread, FLOOD_MS + 5000);
      CloseHandle(senders[i].thread);
      sent += senders[i].sent;
    }
    HcExpectNoCrash(run, &target);
    if (!run->failed) HcExpectJournalBalanced(run, HcReadJournal(run));
    HcSay("hostile: %lu messages sent and posted by %d threads after the %u-byte reply (%s); the program "
          "ended %lu ms after the reply",
          sent, started, static_cast<unsigned>(reply.size()), plain ? "no debugger" : "under our debugger",
          static_cast<unsigned long>(ended));
  }

cleanup:
  HcEndRun(run, &target);
  HcPipeRelease(&pipe);
}
