// Intake throughput on the host: splitting one full 4096-byte read of back-to-back requests,
// with the intake's per-request work, and building each reply form, against memcpy of the same
// bytes. tools/bench/bench.py reads the results (./dev bench).
#include <benchmark/benchmark.h>

#include <string.h>

#include "channel/batch_split.h"
#include "channel/message_format.h"
#include "channel/reply_builder.h"
#include "common/heap.h"

namespace {

// What intake keeps of the newest request: its header and its own copy of the input block.
struct PendingCopy {
  RequestHeader header;
  uint8_t* block;
  uint32_t blockSize;
  uint32_t lines;
  uint32_t accepted;
};

struct ReadFixture {
  uint8_t buffer[PIPE_BUFFER_SIZE];
  uint32_t count;
  uint32_t requests;
};

// Identity and interactive-UI requests, alternating, each with `dataSize` bytes of input block,
// and the last one sized to fill the read exactly: one full 4096-byte read.
ReadFixture MakeFullRead(uint32_t dataSize) {
  ReadFixture read = {};
  uint32_t at = 0;
  for (uint32_t i = 0; at < PIPE_BUFFER_SIZE; ++i) {
    const int identity = i % 2 == 0;
    uint32_t data = dataSize;
    if (PIPE_BUFFER_SIZE - at < 2 * (HEADER_SIZE + dataSize)) data = PIPE_BUFFER_SIZE - at - HEADER_SIZE;
    RequestHeader* header = reinterpret_cast<RequestHeader*>(read.buffer + at);
    header->msgType = identity ? REQUEST_IDENTITY : REQUEST_INTERACTIVE_UI;
    SetLe32(&header->totalLength, HEADER_SIZE + data);
    SetLe32(&header->eapType, 25);
    strcpy(header->connectionName, "Office LAN");
    strcpy(header->ssid, "corp-wifi");
    SetLe32(&header->ssidLength, 9);
    SetLe32(identity ? &header->connDataSize : &header->uiDataSize, data);
    memset(read.buffer + at + HEADER_SIZE, 0xA5, data);
    at += HEADER_SIZE + data;
    ++read.requests;
  }
  read.count = at;
  return read;
}

void CountLine(void* context, const wchar_t* text) {
  benchmark::DoNotOptimize(text);
  ++static_cast<PendingCopy*>(context)->lines;
}

// The accept step without its Win32 half (the prompt): a fresh copy replaces the last one.
void Accept(void* context, const uint8_t* request, uint32_t requestStart) {
  PendingCopy* pending = static_cast<PendingCopy*>(context);
  const RequestHeader* header = reinterpret_cast<const RequestHeader*>(request);
  InputBlock block;
  if (!LocateInputBlock(header, requestStart, &block)) return;
  uint8_t* copy = nullptr;
  if (block.size != 0) {
    copy = static_cast<uint8_t*>(HeapAllocZeroed(block.size));
    if (copy == nullptr) return;
    memcpy(copy, request + block.start, block.size);
  }
  HeapRelease(pending->block);
  memcpy(&pending->header, header, HEADER_SIZE);
  pending->block = copy;
  pending->blockSize = block.size;
  ++pending->accepted;
}

// The product's sink takes every log line; the core's takes none, so the splitter formats none.
const BatchSink kSink = {nullptr, CountLine, Accept, Accept};
const BatchSink kCoreSink = {nullptr, nullptr, Accept, Accept};

void SplitOnce(const ReadFixture& read, PendingCopy* pending, const BatchSink& base = kSink) {
  BatchSink sink = base;
  sink.context = pending;
  benchmark::DoNotOptimize(SplitRequestBatch(read.buffer, read.count, &sink));
}

void BuildEachReply(const PendingCopy& pending, uint8_t* out) {
  static const uint8_t userData[16] = {0xAB};
  static const uint16_t identity[] = {'s', 't', 'a', 'n', 'd', 'i', 'n', '-', 'u', 's', 'e', 'r'};
  static const uint8_t dialogData[64] = {0xCD};
  uint32_t length = 0;
  BuildFailureReply(&pending.header, out, &length);
  benchmark::DoNotOptimize(out);
  BuildIdentityReply(&pending.header, userData, sizeof userData, identity, 12, out, &length);
  benchmark::DoNotOptimize(out);
  BuildInteractiveUiReply(&pending.header, dialogData, sizeof dialogData, out, &length);
  benchmark::DoNotOptimize(out);
  benchmark::ClobberMemory();
}

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * PIPE_BUFFER_SIZE);
}

void SplitAndReplies(benchmark::State& state, const BatchSink& sink) {
  const ReadFixture read = MakeFullRead(static_cast<uint32_t>(state.range(0)));
  PendingCopy pending = {};
  static uint8_t out[PIPE_BUFFER_SIZE];
  for (auto _ : state) {
    SplitOnce(read, &pending, sink);
    BuildEachReply(pending, out);
  }
  HeapRelease(pending.block);
  state.counters["requests"] = read.requests;
  SetBytes(state);
}

void SplitOnly(benchmark::State& state, const BatchSink& sink) {
  const ReadFixture read = MakeFullRead(static_cast<uint32_t>(state.range(0)));
  PendingCopy pending = {};
  for (auto _ : state) SplitOnce(read, &pending, sink);
  HeapRelease(pending.block);
  state.counters["requests"] = read.requests;
  SetBytes(state);
}

// The figure: a full read split and accepted, then each of the three reply forms built. The
// argument is the input block of each request: 40 bytes (16 requests of a typical size in the
// read), 800 (4 requests) and 3882 (one request filling the read). The product's road formats
// the "Request Len" line of every request; the core is the same work without any log line.
void BM_IntakeSplitAndReplies(benchmark::State& state) { SplitAndReplies(state, kSink); }
BENCHMARK(BM_IntakeSplitAndReplies)->Arg(40)->Arg(800)->Arg(3882);

void BM_IntakeCoreAndReplies(benchmark::State& state) { SplitAndReplies(state, kCoreSink); }
BENCHMARK(BM_IntakeCoreAndReplies)->Arg(40)->Arg(800)->Arg(3882);

// Its halves, to see where the time goes.
void BM_IntakeSplitOnly(benchmark::State& state) { SplitOnly(state, kSink); }
BENCHMARK(BM_IntakeSplitOnly)->Arg(40)->Arg(800)->Arg(3882);

void BM_IntakeCoreOnly(benchmark::State& state) { SplitOnly(state, kCoreSink); }
BENCHMARK(BM_IntakeCoreOnly)->Arg(40)->Arg(800)->Arg(3882);

// The framing alone: requests found and checked, nothing formatted, nothing copied.
const BatchSink kFramingSink = {nullptr, nullptr, nullptr, nullptr};
void BM_IntakeFramingOnly(benchmark::State& state) { SplitOnly(state, kFramingSink); }
BENCHMARK(BM_IntakeFramingOnly)->Arg(40)->Arg(800)->Arg(3882);

void BM_IntakeRepliesOnly(benchmark::State& state) {
  const ReadFixture read = MakeFullRead(static_cast<uint32_t>(state.range(0)));
  PendingCopy pending = {};
  static uint8_t out[PIPE_BUFFER_SIZE];
  SplitOnce(read, &pending);
  for (auto _ : state) BuildEachReply(pending, out);
  HeapRelease(pending.block);
  SetBytes(state);
}
BENCHMARK(BM_IntakeRepliesOnly)->Arg(40)->Arg(800)->Arg(3882);

// The baseline: copying the same 4096 bytes.
void BM_BaselineMemcpy(benchmark::State& state) {
  const ReadFixture read = MakeFullRead(static_cast<uint32_t>(state.range(0)));
  static uint8_t out[PIPE_BUFFER_SIZE];
  for (auto _ : state) {
    memcpy(out, read.buffer, read.count);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}
BENCHMARK(BM_BaselineMemcpy)->Arg(40);

}  // namespace

BENCHMARK_MAIN();
