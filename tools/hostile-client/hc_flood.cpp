// A flood: full 4096-byte batches written back to back, several writes always in flight, so
// that every read of the program finds the next batch waiting and completes at once. The menu's
// Exit goes in after a second of it; the program must end soon after, and every read it took
// before must be one batch, handled as the oracle says. With tiny batches (353 accepted
// requests a read) the same; or a click instead of the Exit, whose reply must come as soon and
// answer the request the oracle says was pending when the click was served.
#include "hc_scenarios.h"

#include <algorithm>

#include "hc_batches.h"
#include "hc_oracle.h"
#include "hc_wire.h"

namespace {

const DWORD kFloodMs = 30000;       // how long the client floods, unless the program ends first
const DWORD kExitAfterMs = 1000;    // the Exit, this long into the flood
const DWORD kEndAfterExitMs = 2000;  // the program must be gone (or have replied) this long after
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
  int tiny;    // tiny batches instead of full ones
  int click;   // a click instead of the Exit
  OVERLAPPED readOverlapped;  // the reply's read, outstanding all along with `click`
  uint8_t reply[WIRE_READ_MAX];
  DWORD replyBytes;
  DWORD repliedAt;  // the tick when the reply came, 0 before
};

void MakeBatch(const Flood* flood, HcRandom* random, std::vector<uint8_t>* out) {
  if (flood->tiny) {
    HcMakeTinyBatch(random, out);
  } else {
    HcMakeFullBatch(random, out);
  }
}

// Hands the next batch to the pipe on an idle write record.
void StartWrite(Flood* flood, FloodWrite* write) {
  write->bytes.clear();
  MakeBatch(flood, &flood->random, &write->bytes);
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
  HANDLE waits[kWritesInFlight + 2];
  waits[0] = target->debuggee.process;
  for (int i = 0; i < kWritesInFlight; ++i) waits[i + 1] = flood->writes[i].overlapped.hEvent;
  waits[kWritesInFlight + 1] = flood->readOverlapped.hEvent;
  int reading = 0;
  if (flood->click) {
    reading = ReadFile(flood->pipe.handle, flood->reply, sizeof flood->reply, nullptr, &flood->readOverlapped) ||
              GetLastError() == ERROR_IO_PENDING;
  }
  while (*endedAt == 0 && GetTickCount() - start < kFloodMs) {
    if (*exitAt == 0 && GetTickCount() - start >= kExitAfterMs) {
      const int posted = flood->click ? HcClick(window) : HcMenuExit(window);
      if (!posted) HcFail(flood->run, "the Exit or click could not be posted (error %lu)", GetLastError());
      *exitAt = GetTickCount();
    }
    if (reading && HasOverlappedIoCompleted(&flood->readOverlapped)) {
      reading = 0;
      GetOverlappedResult(flood->pipe.handle, &flood->readOverlapped, &flood->replyBytes, FALSE /* bWait */);
      flood->repliedAt = GetTickCount();
    }
    for (FloodWrite& write : flood->writes) {
      if (!write.busy && !flood->broken) StartWrite(flood, &write);
    }
    const DWORD waited = WaitForMultipleObjects(reading ? kWritesInFlight + 2 : kWritesInFlight + 1, waits,
                                                FALSE /* bWaitAll */, 50);
    if (waited == WAIT_OBJECT_0) *endedAt = GetTickCount();
    TakeFinished(flood);
    if (flood->broken && *endedAt == 0 && WaitForSingleObject(waits[0], HC_WAIT_MS) == WAIT_OBJECT_0) {
      *endedAt = GetTickCount();
    }
  }
  CancelIo(flood->pipe.handle);
  if (reading) {
    if (GetOverlappedResult(flood->pipe.handle, &flood->readOverlapped, &flood->replyBytes, TRUE /* bWait */) &&
        flood->replyBytes > 0) {
      flood->repliedAt = GetTickCount();
    }
  }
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
  size_t readsBeforeClick = 0;  // the reads whose lines came before the click was served
  int clickServed = 0;
  for (const std::string& line : lines) {
    if (line == "User Event" && !clickServed) {
      clickServed = 1;
      readsBeforeClick = reads.size();
    }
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
  std::vector<uint8_t> pendingHeader;  // the oracle's pending request when the click was served
  for (size_t i = 0; i < reads.size(); ++i) {
    std::vector<uint8_t> batch;
    MakeBatch(flood, &again, &batch);
    HcReadModel model;
    HcModelRead(batch.data(), static_cast<uint32_t>(batch.size()), &model);
    // Each accepted request replaces the one before: the last of a read is pending after it.
    for (const HcModelRequest& request : model.requests) {
      if (i < readsBeforeClick && request.fate == FATE_ACCEPTED) {
        const size_t end = std::min<size_t>(request.start + WIRE_HEADER, batch.size());
        pendingHeader.assign(batch.data() + request.start, batch.data() + end);
      }
    }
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
  // A turn of tiny requests is one read: its 353 requests are past the turn's bound of them.
  const unsigned readsPerTurn = flood->tiny ? 1 : kReadsPerTurn;
  if (reads.size() <= readsPerTurn) {
    HcFail(run, "the program took %u reads, not more than one turn's %u: the flood showed nothing",
           static_cast<unsigned>(reads.size()), readsPerTurn);
  }
  if (flood->click) {
    // The reply echoes the pending request's header but for the fields a reply sets: its first
    // five bytes (type and length) and the blocks' sizes and offsets from byte 190 on.
    const int echoes = clickServed && flood->replyBytes >= WIRE_HEADER && pendingHeader.size() == WIRE_HEADER &&
                       std::equal(pendingHeader.begin() + 5, pendingHeader.begin() + AT_CONN_SIZE, flood->reply + 5);
    if (!echoes) {
      HcFail(run, "the reply (%lu bytes) does not answer the request the oracle says was pending at the click "
             "(after read %u)", static_cast<unsigned long>(flood->replyBytes), static_cast<unsigned>(readsBeforeClick));
    }
  }
  HcSay("hostile: %u reads of %u batches written, each as the model says: accepted=%u dropped=%u stopped=%u",
        static_cast<unsigned>(reads.size()), flood->batches, accepted, dropped, stopped);
}

}  // namespace

void HcRunFlood(HcRun* run, int tiny, int click) {
  HcTarget target;
  Flood flood = {};
  HWND window = nullptr;
  DWORD exitAt = 0;
  DWORD endedAt = 0;
  flood.run = run;
  flood.tiny = tiny;
  flood.click = click;
  flood.readOverlapped.hEvent = CreateEventW(nullptr, TRUE /* bManualReset */, FALSE /* bInitialState */, nullptr);
  run->reportSeed = 1;
  HcPipeInit(&flood.pipe);
  HcRandomSeed(&flood.random, run->seed);
  for (FloodWrite& write : flood.writes) {
    write.overlapped.hEvent = CreateEventW(nullptr, TRUE /* bManualReset */, FALSE /* bInitialState */, nullptr);
    if (write.overlapped.hEvent == nullptr) HcFail(run, "no event for a write (error %lu)", GetLastError());
  }
  HcPrepareStandin(run);
  HcSay("hostile: seed %llu, %s batches for %lu ms, the %s after %lu ms (replay: hostile-client flood%s --seed %llu)",
        static_cast<unsigned long long>(run->seed), tiny ? "tiny" : "full", static_cast<unsigned long>(kFloodMs),
        click ? "click" : "Exit", static_cast<unsigned long>(kExitAfterMs),
        tiny ? (click ? " tiny-click" : " tiny-exit") : "", static_cast<unsigned long long>(run->seed));
  window = HcStartWithWindow(run, &target);
  if (window == nullptr || run->failed) goto cleanup;
  if (!HcConnect(run, &flood.pipe)) goto cleanup;

  FloodUntilGone(&flood, &target, window, &exitAt, &endedAt);
  HcPipeClose(&flood.pipe);
  if (click) {
    if (exitAt == 0) {
      HcFail(run, "the program was gone before the click");
    } else if (flood.repliedAt == 0) {
      HcFail(run, "no reply came after the click");
    } else if (flood.repliedAt - exitAt > kEndAfterExitMs) {
      HcFail(run, "the reply came %lu ms after the click, not within %lu ms",
             static_cast<unsigned long>(flood.repliedAt - exitAt), static_cast<unsigned long>(kEndAfterExitMs));
    } else {
      HcSay("hostile: the reply came %lu ms after the click", static_cast<unsigned long>(flood.repliedAt - exitAt));
    }
  } else if (exitAt == 0) {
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
  if (flood.readOverlapped.hEvent != nullptr) CloseHandle(flood.readOverlapped.hEvent);
}
