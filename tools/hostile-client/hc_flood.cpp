// A flood: full 4096-byte batches written back to back, several writes always in flight, so
// that every read of the program finds the next batch waiting and completes at once. The menu's
// Exit goes in after a second of it; the program must end soon after, and every read it took
// before must be one batch, handled as the oracle says.
#include "hc_scenarios.h"

#include "hc_batches.h"
#include "hc_oracle.h"

namespace {

const DWORD kFloodMs = 30000;       // how long the client floods, unless the program ends first
const DWORD kExitAfterMs = 1000;    // the Exit, this long into the flood
const DWORD kEndAfterExitMs = 2000;  // the program must be gone this long after the Exit
const int kWritesInFlight = 4;
// The reads of one turn of the program: the flood must bring more, or it showed nothing.
const unsigned kReadsPerTurn = 16;

struct FloodWrite {
  OVERLAPPED overlapped;
  std::vector<uint8_t> bytes;  // the batch in flight
  int busy;
};

struct Flood {
  HcRun* run;
  HcPipe pipe;
  HcRandom random;   // the batches, one after another from the run's seed
  unsigned batches;  // handed to WriteFile so far
  FloodWrite writes[kWritesInFlight];
  int broken;  // a write failed: the program has cut the pipe or gone
};

// Hands the next batch to the pipe on an idle write record.
void StartWrite(Flood* flood, FloodWrite* write) {
  write->bytes.clear();
  HcMakeFullBatch(&flood->random, &write->bytes);
  ++flood->batches;  // a batch that fails to go counts all the same: it can only be read or not
  ResetEvent(write->overlapped.hEvent);
  if (WriteFile(flood->pipe.handle, write->bytes.data(), static_cast<DWORD>(write->bytes.size()), nullptr,
                &write->overlapped) ||
      GetLastError() == ERROR_IO_PENDING) {
    write->busy = 1;
  } else {
    flood->broken = 1;
  }
}

// Takes the writes that have finished.
void TakeFinished(Flood* flood) {
  for (FloodWrite& write : flood->writes) {
    DWORD written = 0;
    if (!write.busy || !HasOverlappedIoCompleted(&write.overlapped)) continue;
    write.busy = 0;
    if (!GetOverlappedResult(flood->pipe.handle, &write.overlapped, &written, FALSE /* bWait */)) flood->broken = 1;
  }
}

// Floods until the time is up, the program has gone or the pipe broke; posts the Exit on the
// way. `*exitAt` is the tick of the Exit (0 when it was never posted), `*endedAt` that of the
// program's end (0 while it runs).
void FloodUntilGone(Flood* flood, HcTarget* target, HWND window, DWORD* exitAt, DWORD* endedAt) {
  const DWORD start = GetTickCount();
  HANDLE waits[kWritesInFlight + 1];
  waits[0] = target->debuggee.process;
  for (int i = 0; i < kWritesInFlight; ++i) waits[i + 1] = flood->writes[i].overlapped.hEvent;
  while (*endedAt == 0 && GetTickCount() - start < kFloodMs) {
    if (*exitAt == 0 && GetTickCount() - start >= kExitAfterMs) {
      if (!HcMenuExit(window)) HcFail(flood->run, "the Exit could not be posted (error %lu)", GetLastError());
      *exitAt = GetTickCount();
    }
    for (FloodWrite& write : flood->writes) {
      if (!write.busy && !flood->broken) StartWrite(flood, &write);
    }
    const DWORD waited = WaitForMultipleObjects(kWritesInFlight + 1, waits, FALSE /* bWaitAll */, 50);
    if (waited == WAIT_OBJECT_0) *endedAt = GetTickCount();
    TakeFinished(flood);
    if (flood->broken && *endedAt == 0 && WaitForSingleObject(waits[0], HC_WAIT_MS) == WAIT_OBJECT_0) {
      *endedAt = GetTickCount();
    }
  }
  CancelIo(flood->pipe.handle);
  for (FloodWrite& write : flood->writes) {
    DWORD written = 0;
    if (write.busy) GetOverlappedResult(flood->pipe.handle, &write.overlapped, &written, TRUE /* bWait */);
    write.busy = 0;
  }
}

// Every read the program took is the next batch written, and its lines of splitting and
// intake are the model's for that batch; none comes before the first read.
void CheckReads(Flood* flood, HcTarget* target) {
  HcRun* run = flood->run;
  const std::vector<std::string> lines = HcTargetLinesFrom(target, 0);
  std::vector<std::vector<std::string>> reads;  // the model lines of each read, in order
  unsigned accepted = 0, dropped = 0, stopped = 0;
  for (const std::string& line : lines) {
    if (line == kHcReadLine) {
      reads.emplace_back();
    } else if (HcIsModelLine(line)) {
      if (reads.empty()) {
        HcFail(run, "before any read the program wrote \"%s\"", line.c_str());
        return;
      }
      reads.back().push_back(line);
    }
  }
  if (reads.size() > flood->batches) {
    HcFail(run, "the program took %u reads of %u batches written", static_cast<unsigned>(reads.size()),
           flood->batches);
    return;
  }
  HcRandom again;  // the same batches once more
  HcRandomSeed(&again, run->seed);
  for (size_t i = 0; i < reads.size(); ++i) {
    std::vector<uint8_t> batch;
    HcMakeFullBatch(&again, &batch);
    HcReadModel model;
    HcModelRead(batch.data(), static_cast<uint32_t>(batch.size()), &model);
    if (reads[i] != model.lines) {
      HcFail(run, "read %u: its lines are not the model's for batch %u", static_cast<unsigned>(i + 1),
             static_cast<unsigned>(i + 1));
      for (const std::string& line : model.lines) HcSay("  model:   %s", line.c_str());
      for (const std::string& line : reads[i]) HcSay("  program: %s", line.c_str());
      return;
    }
    for (const HcModelRequest& request : model.requests) {
      accepted += request.fate == FATE_ACCEPTED;
      dropped += request.fate == FATE_DROPPED;
    }
    stopped += model.stopped;
  }
  if (reads.size() <= kReadsPerTurn) {
    HcFail(run, "the program took %u reads, not more than one turn's %u: the flood showed nothing",
           static_cast<unsigned>(reads.size()), kReadsPerTurn);
  }
  HcSay("hostile: %u reads of %u batches written, each as the model says: accepted=%u dropped=%u stopped=%u",
        static_cast<unsigned>(reads.size()), flood->batches, accepted, dropped, stopped);
}

}  // namespace

void HcRunFlood(HcRun* run) {
  HcTarget target;
  Flood flood = {};
  HWND window = nullptr;
  DWORD exitAt = 0;
  DWORD endedAt = 0;
  flood.run = run;
  run->reportSeed = 1;
  HcPipeInit(&flood.pipe);
  HcRandomSeed(&flood.random, run->seed);
  for (FloodWrite& write : flood.writes) {
    write.overlapped.hEvent = CreateEventW(nullptr, TRUE /* bManualReset */, FALSE /* bInitialState */, nullptr);
    if (write.overlapped.hEvent == nullptr) HcFail(run, "no event for a write (error %lu)", GetLastError());
  }
  HcPrepareStandin(run);
  HcSay("hostile: seed %llu, full batches for %lu ms, the Exit after %lu ms (replay: hostile-client flood --seed %llu)",
        static_cast<unsigned long long>(run->seed), static_cast<unsigned long>(kFloodMs),
        static_cast<unsigned long>(kExitAfterMs), static_cast<unsigned long long>(run->seed));
  window = HcStartWithWindow(run, &target);
  if (window == nullptr || run->failed) goto cleanup;
  if (!HcConnect(run, &flood.pipe)) goto cleanup;

  FloodUntilGone(&flood, &target, window, &exitAt, &endedAt);
  HcPipeClose(&flood.pipe);
  if (exitAt == 0) {
    HcFail(run, "the program was gone before the Exit");
  } else if (endedAt == 0) {
    HcFail(run, "the program still ran %lu ms after the Exit, the flood over",
           static_cast<unsigned long>(GetTickCount() - exitAt));
  } else if (endedAt - exitAt > kEndAfterExitMs) {
    HcFail(run, "the program ended %lu ms after the Exit, not within %lu ms", static_cast<unsigned long>(endedAt - exitAt),
           static_cast<unsigned long>(kEndAfterExitMs));
  } else {
    HcSay("hostile: the program ended %lu ms after the Exit", static_cast<unsigned long>(endedAt - exitAt));
  }
  HcExpectCleanExit(run, &target, HC_WAIT_MS);
  CheckReads(&flood, &target);

cleanup:
  HcEndRun(run, &target);
  HcPipeRelease(&flood.pipe);
  for (FloodWrite& write : flood.writes) {
    if (write.overlapped.hEvent != nullptr) CloseHandle(write.overlapped.hEvent);
  }
}
