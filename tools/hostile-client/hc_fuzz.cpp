// The hostile run: thousands of seeded random and mutated batches with disconnects between
// them, then one good identity request and a click. The program must take every batch as the
// oracle says (each request accepted, dropped or cut short, line by line), write nothing before
// the click, keep its handle count, and answer the last request exactly.
#include "hc_scenarios.h"

#include "hc_batches.h"
#include "hc_common.h"
#include "hc_read_check.h"
#include "tool_handles.h"

namespace {

// Both counts are taken with the program idle between reads and are equal in every run seen.
// The slack allows for what may be in flight at the moment of counting: the window thread's
// open-set-close of a named event, and a handle Wine may hold for a call to the notification
// area. A leak per batch or per reconnect would show as hundreds.
const long kHandleSlack = 2;

struct FuzzState {
  HcRun* run;
  HcTarget* target;
  HcPipe pipe;
  HcReadCheck reads;
  unsigned kinds[BATCH_KIND_COUNT];
  DWORD kindMs[BATCH_KIND_COUNT];  // time the program took to read batches of each kind
  unsigned reconnects;
  unsigned abandonedWrites;
  unsigned abandonedRead;  // of those, the ones the program read before it saw us go
};

int Connect(FuzzState* state) { return HcConnect(state->run, &state->pipe); }

// Connected anew, the program is done with the old connection's reads: their lines are all in.
int Reconnect(FuzzState* state) {
  HcPipeClose(&state->pipe);
  ++state->reconnects;
  return Connect(state) && HcCloseRead(&state->reads);
}

// Nothing may have come from the program: no reply, no byte, and the pipe still ours.
int ExpectSilence(FuzzState* state, unsigned batch) {
  DWORD error = 0;
  const long available = HcPipePeek(&state->pipe, &error);
  if (available == 0) return 1;
  if (available < 0) {
    HcFail(state->run, "before batch %u the program cut the pipe (error %lu)", batch, static_cast<unsigned long>(error));
  } else {
    HcFail(state->run, "before batch %u the program wrote %ld bytes without a click", batch, available);
  }
  return 0;
}

std::string Describe(unsigned batch, int kind, const std::vector<uint8_t>& bytes) {
  char text[96];
  wsprintfA(text, "batch %u (%s, %u bytes)", batch, HcBatchKindName(kind), static_cast<unsigned>(bytes.size()));
  return text;
}

// Writes a batch and waits for the program to begin reading it; its lines are held to the model
// once they are all in (HcCheckRead).
int Feed(FuzzState* state, unsigned batch, int kind, const std::vector<uint8_t>& bytes) {
  DWORD error = 0;
  const std::string what = Describe(batch, kind, bytes);
  if (!HcPipeWrite(&state->pipe, bytes, HC_WAIT_MS, &error)) {
    HcFail(state->run, "%s not written (error %lu)", what.c_str(), static_cast<unsigned long>(error));
    return 0;
  }
  return HcCheckRead(&state->reads, what, bytes, HC_WAIT_MS);
}

// A write and at once a disconnect: the program may read the batch or find the pipe gone.
// Once we are connected again it has done either, with all its lines written.
int AbandonWrite(FuzzState* state, unsigned batch, int kind, const std::vector<uint8_t>& bytes) {
  DWORD error = 0;
  HcPipeWrite(&state->pipe, bytes, HC_WAIT_MS, &error);
  HcPipeClose(&state->pipe);
  ++state->abandonedWrites;
  const unsigned readsBefore = state->reads.reads;
  if (!Connect(state) ||
      !HcCheckAbandonedRead(&state->reads, Describe(batch, kind, bytes) + " with its writer gone", bytes)) {
    return 0;
  }
  state->abandonedRead += state->reads.reads != readsBefore;
  return 1;
}

long SettledHandleCount(FuzzState* state) {
  if (!HcSettleRead(&state->reads, HC_WAIT_MS)) return -1;
  Sleep(150);
  return ToolProcessHandleCount(state->target->debuggee.processId);
}

// The last request replaces whatever the batches left pending; the click must answer it.
void AnswerFinalRequest(FuzzState* state, HWND window) {
  HcRun* run = state->run;
  const std::vector<uint8_t> request = HcIdentityRequest(run->seed);
  const unsigned acceptedBefore = state->reads.accepted;
  if (!Reconnect(state) || !Feed(state, run->batches + 1, BATCH_VALID_REQUEST, request) ||
      !HcSettleRead(&state->reads, HC_WAIT_MS)) {
    return;
  }
  if (state->reads.accepted != acceptedBefore + 1) {
    HcFail(run, "the final identity request is not one the program accepts");
    return;
  }
  if (!ExpectSilence(state, run->batches)) return;
  HcClick(window);
  std::vector<uint8_t> reply;
  DWORD error = 0;
  if (!HcPipeReadReply(&state->pipe, HC_WAIT_MS, &reply, &error)) {
    HcFail(run, "no reply to the final request after the click (%u bytes came, error %lu)",
           static_cast<unsigned>(reply.size()), static_cast<unsigned long>(error));
    return;
  }
  if (!HcCheckIdentityReply(run, request, reply)) return;
  HcSay("hostile: the final request got its identity reply (%u bytes)", static_cast<unsigned>(reply.size()));
  if (!HcPipeWaitClosed(&state->pipe, HC_WAIT_MS)) HcFail(run, "more than one reply, or the pipe stayed open");
}

void CheckJournal(FuzzState* state) {
  HcRun* run = state->run;
  const std::vector<std::string> journal = HcReadJournal(run);
  int identityCalls = 0;
  for (const std::string& line : journal) identityCalls += line.find("GetIdentity ") == 0;
  // Only the click reaches the method: no batch may have.
  if (identityCalls != 1) HcFail(run, "%d identity calls reached the method, want 1", identityCalls);
  HcExpectJournalBalanced(run, journal);
}

}  // namespace

void HcRunFuzz(HcRun* run) {
  FuzzState state = {};
  HcTarget target;
  HcRandom random;
  HWND window = nullptr;
  long baseline = -1;
  const unsigned baselineAt = run->batches / 10;
  const DWORD start = GetTickCount();
  state.run = run;
  run->reportSeed = 1;
  state.target = &target;
  HcReadCheckInit(&state.reads, run, &target);
  HcPipeInit(&state.pipe);
  HcRandomSeed(&random, run->seed);
  HcPrepareStandin(run);
  HcSay("hostile: seed %llu, %u batches (replay: hostile-client fuzz --seed %llu --batches %u)",
        static_cast<unsigned long long>(run->seed), run->batches, static_cast<unsigned long long>(run->seed),
        run->batches);

  window = HcStartWithWindow(run, &target);
  if (window == nullptr) goto cleanup;
  if (!Connect(&state)) goto cleanup;

  for (unsigned batch = 0; batch < run->batches && !run->failed; ++batch) {
    std::vector<uint8_t> bytes;
    const int kind = HcMakeBatch(&random, &bytes);
    ++state.kinds[kind];
    const uint32_t action = HcRandomBelow(&random, 200);
    if (batch == baselineAt) {
      // Measured at the same point of a cycle as at the end: just reconnected, one batch read.
      if (!Reconnect(&state) || !Feed(&state, batch, kind, bytes)) break;
      baseline = SettledHandleCount(&state);
      HcSay("hostile: %ld handles after %u batches", baseline, batch);
      continue;
    }
    if (action < 6) {
      if (!Reconnect(&state)) break;
    } else if (action < 8) {
      if (!AbandonWrite(&state, batch, kind, bytes)) break;
      continue;
    } else if (action < 10) {
      // Connect and leave at once, a few times: the program must listen again every time.
      for (int i = 0; i < 3 && !run->failed; ++i) Reconnect(&state);
    }
    const DWORD fed = GetTickCount();
    if (!ExpectSilence(&state, batch) || !Feed(&state, batch, kind, bytes)) break;
    state.kindMs[kind] += GetTickCount() - fed;
  }

  if (!run->failed) {
    std::vector<uint8_t> probe;
    const int probeKind = HcMakeBatch(&random, &probe);
    if (Reconnect(&state) && Feed(&state, run->batches, probeKind, probe)) {
      const long after = SettledHandleCount(&state);
      HcSay("hostile: %ld handles after every batch and %u reconnects", after, state.reconnects);
      if (run->failed) {
        // said already
      } else if (baseline < 0 || after < 0) {
        HcFail(run, "cannot read the program's handle count");
      } else if (after > baseline + kHandleSlack) {
        HcFail(run, "the program holds %ld handles, %ld more than after start-up", after, after - baseline);
      }
    }
    Sleep(200);
    if (!run->failed) ExpectSilence(&state, run->batches);
  }
  {
    char kinds[512] = {};
    int at = 0;
    for (int kind = 0; kind < BATCH_KIND_COUNT; ++kind) {
      at += wsprintfA(kinds + at, " %s=%u/%lums", HcBatchKindName(kind), state.kinds[kind],
                      static_cast<unsigned long>(state.kindMs[kind]));
    }
    // The request counts are the model's; every read compared equal, so they are the program's too.
    const HcReadCheck* reads = &state.reads;
    HcSay("hostile: batches%s; reconnects=%u abandoned-writes=%u (%u read); %u reads held to the model: "
          "accepted=%u dropped=%u cut-short=%u stopped=%u other-type=%u; %lu ms",
          kinds, state.reconnects, state.abandonedWrites, state.abandonedRead, reads->reads, reads->accepted,
          reads->dropped, reads->cutShort, reads->stopped, reads->readPast,
          static_cast<unsigned long>(GetTickCount() - start));
  }
  if (!run->failed) AnswerFinalRequest(&state, window);
  HcPipeClose(&state.pipe);
  HcExpectCleanExit(run, &target, HC_WAIT_MS);
  if (!run->failed) HcCheckNoMoreReads(&state.reads);
  if (!run->failed) CheckJournal(&state);

cleanup:
  HcEndRun(run, &target);
  HcPipeRelease(&state.pipe);
}
