// Times the program's intake of one full read, and its required parts alone, in this process.
#include "probe_intake.h"

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "channel/batch_split.h"
#include "channel/intake.h"
#include "channel/reply_builder.h"
#include "common/diag.h"
#include "common/heap.h"
#include "main/app_globals.h"
#include "tray/notify_icon.h"

#define MAX_REQUESTS 32
#define BATCH_TARGET_US 200.0  // each sample times enough calls to last about this long

// One full read: identity and interactive-UI requests, alternating, each with `dataSize` bytes
// of input block, the last one sized to fill the 4096 bytes exactly.
struct IntakeRead {
  uint32_t dataSize;
  uint32_t count;
  uint32_t requests;
  uint32_t starts[MAX_REQUESTS];
};

struct IntakeBench {
  TrayRuntime* runtime;    // its readBuffer holds the read; the road's pending request
  IntakeRead read;
  PendingRequest* copy;    // the newest record of the copy part
  BYTE out[PIPE_BUFFER_SIZE];
  volatile BYTE seen;      // read from every output, so that no work is optimised away
};

typedef void (*IntakePart)(IntakeBench* bench);

static LONG shellCalls;

static BOOL WINAPI StubShell(DWORD message, NOTIFYICONDATAW* data) {
  (void)message;
  (void)data;
  ++shellCalls;
  return TRUE;  // the shell's own cost is Wine's, not the program's
}

static void PutRead(IntakeBench* bench, uint32_t dataSize) {
  BYTE* buffer = bench->runtime->readBuffer;
  IntakeRead* read = &bench->read;
  ZeroMemory(buffer, PIPE_BUFFER_SIZE);
  ZeroMemory(read, sizeof *read);
  read->dataSize = dataSize;
  uint32_t at = 0;
  for (uint32_t i = 0; at < PIPE_BUFFER_SIZE && i < MAX_REQUESTS; ++i) {
    const int identity = i % 2 == 0;
    uint32_t data = dataSize;
    if (PIPE_BUFFER_SIZE - at < 2 * (HEADER_SIZE + dataSize)) data = PIPE_BUFFER_SIZE - at - HEADER_SIZE;
    RequestHeader* header = reinterpret_cast<RequestHeader*>(buffer + at);
    header->msgType = identity ? REQUEST_IDENTITY : REQUEST_INTERACTIVE_UI;
    SetLe32(&header->totalLength, HEADER_SIZE + data);
    SetLe32(&header->eapType, 25);
    strcpy(header->connectionName, "Office LAN");
    strcpy(header->ssid, "corp-wifi");
    SetLe32(&header->ssidLength, 9);
    SetLe32(identity ? &header->connDataSize : &header->uiDataSize, data);
    memset(buffer + at + HEADER_SIZE, 0xA5, data);
    read->starts[read->requests++] = at;
    at += HEADER_SIZE + data;
  }
  read->count = at;
}

static const RequestHeader* HeaderAt(const IntakeBench* bench, uint32_t index) {
  return reinterpret_cast<const RequestHeader*>(bench->runtime->readBuffer + bench->read.starts[index]);
}

static void BuildReplies(IntakeBench* bench, const RequestHeader* header) {
  static const uint8_t userData[16] = {0xAB};
  static const uint16_t identity[] = {'s', 't', 'a', 'n', 'd', 'i', 'n', '-', 'u', 's', 'e', 'r'};
  static const uint8_t dialogData[64] = {0xCD};
  uint32_t length = 0;
  BuildFailureReply(header, bench->out, &length);
  bench->seen = bench->out[length - 1];
  BuildIdentityReply(header, userData, sizeof userData, identity, 12, bench->out, &length);
  bench->seen = bench->out[length - 1];
  BuildInteractiveUiReply(header, dialogData, sizeof dialogData, bench->out, &length);
  bench->seen = bench->out[length - 1];
}

// The whole road: the worker's handling of the read, then the three reply forms. Each call is
// the first read of a run: its first prompt loads the icon, and the run's end destroys it.
static void Whole(IntakeBench* bench) {
  bench->runtime->readCount = bench->read.count;
  HandleRequestBatch(bench->runtime);
  if (bench->runtime->pending != nullptr) BuildReplies(bench, &bench->runtime->pending->header);
  ReleasePromptIcon();
}

static void Framing(IntakeBench* bench) {
  static const BatchSink none = {nullptr, nullptr, nullptr, nullptr};
  bench->seen = static_cast<BYTE>(SplitRequestBatch(bench->runtime->readBuffer, bench->read.count, &none));
}

// One heap copy of each request's block with its record: the block located and checked, the
// zero-filled record with the header, the block's zero-filled copy, the release of the record
// it replaces.
static void Copies(IntakeBench* bench) {
  for (uint32_t i = 0; i < bench->read.requests; ++i) {
    const RequestHeader* header = HeaderAt(bench, i);
    InputBlock where = {0, 0};
    if (!LocateInputBlock(header, bench->read.starts[i], &where)) continue;
    PendingRequest* record = static_cast<PendingRequest*>(HeapAllocZeroed(sizeof *record));
    if (record == nullptr) continue;
    memcpy(&record->header, header, HEADER_SIZE);
    BYTE* block = static_cast<BYTE*>(HeapAllocZeroed(where.size));
    if (block != nullptr) memcpy(block, reinterpret_cast<const BYTE*>(header) + where.start, where.size);
    if (header->msgType == REQUEST_IDENTITY) {
      record->connData = block;
    } else {
      record->uiData = block;
    }
    FreePendingRequest(bench->copy);
    bench->copy = record;
  }
}

// The lines of each request on the real debugger output: the splitter's "Request Len" line,
// formatted by the splitter's own formatter, and the accept step's "Got … request" line.
static void RequestLines(IntakeBench* bench) {
  uint32_t left = bench->read.count;
  for (uint32_t i = 0; i < bench->read.requests; ++i) {
    const RequestHeader* header = HeaderAt(bench, i);
    const uint32_t total = GetLe32(header->totalLength);
    wchar_t storage[REQUEST_LINE_UNITS];
    FormatRequestLine(storage, total, left, header->msgType);
    DiagLine(storage);
    DiagLine(header->msgType == REQUEST_IDENTITY ? L"<Veskel::tray> Got Identity request"
                                                  : L"<Veskel::tray> Got Interactive UI request");
    left -= total;
  }
}

static void ReadLine(IntakeBench* bench) {
  (void)bench;
  DiagLine(L"<Tray> Handle Request from MIRU");
}

static void Replies(IntakeBench* bench) { BuildReplies(bench, HeaderAt(bench, 0)); }

// Not a required part: the prompt of each request, as the accept step shows it, with the icon
// the run has kept from its first prompt.
static void Prompts(IntakeBench* bench) {
  for (uint32_t i = 0; i < bench->read.requests; ++i) {
    const RequestHeader* header = HeaderAt(bench, i);
    if (IsWindows2000()) continue;
    ShowCredentialPrompt(nullptr, header->connectionName, header->ssid, GetLe32(header->ssidLength),
                         header->msgType == REQUEST_IDENTITY ? PROMPT_ENTER : PROMPT_REENTER);
  }
}

// Once a run: loading the prompts' icons (the icon's and the balloon's, at the shell's sizes)
// and destroying them at the end, as the program does.
static void IconLoad(IntakeBench* bench) {
  PromptIcons icons;
  LoadPromptIcons(&icons);
  bench->seen = icons.tray != nullptr && icons.balloon != nullptr;
  DestroyPromptIcons(&icons);
}

static void Memcpy(IntakeBench* bench) {
  memcpy(bench->out, bench->runtime->readBuffer, bench->read.count);
  bench->seen = bench->out[bench->read.count - 1];
}

struct IntakeFigure {
  const char* key;
  IntakePart part;
};

static const IntakeFigure figures[] = {
    {"whole", Whole},     {"framing", Framing}, {"copies", Copies}, {"lines", RequestLines},
    {"read_line", ReadLine}, {"replies", Replies}, {"prompts", Prompts}, {"icon_load", IconLoad},
    {"memcpy", Memcpy},
};
#define FIGURE_COUNT (sizeof figures / sizeof figures[0])

static double Elapsed(LARGE_INTEGER from, LARGE_INTEGER to, double countsPerUs) {
  return static_cast<double>(to.QuadPart - from.QuadPart) / countsPerUs;
}

// Microseconds per call, over `calls` calls in a row.
static double TimeCalls(const IntakeFigure* figure, IntakeBench* bench, int calls, double countsPerUs) {
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  for (int i = 0; i < calls; ++i) figure->part(bench);
  QueryPerformanceCounter(&end);
  return Elapsed(start, end, countsPerUs) / calls;
}

static int CompareDoubles(const void* a, const void* b) {
  const double x = *static_cast<const double*>(a);
  const double y = *static_cast<const double*>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// All figures of one read shape, `rounds` samples each, taken in turn.
static int TimeShape(IntakeBench* bench, uint32_t dataSize, int rounds, double countsPerUs) {
  double* samples = static_cast<double*>(calloc(FIGURE_COUNT * static_cast<size_t>(rounds), sizeof(double)));
  int calls[FIGURE_COUNT];
  if (samples == nullptr) return 0;
  PutRead(bench, dataSize);
  for (size_t f = 0; f < FIGURE_COUNT; ++f) {
    double once = 1e9;
    for (int warm = 0; warm < 3; ++warm) {
      const double t = TimeCalls(&figures[f], bench, 1, countsPerUs);
      if (t < once) once = t;
    }
    calls[f] = once <= 0.0 ? 100000 : static_cast<int>(BATCH_TARGET_US / once) + 1;
    if (calls[f] > 100000) calls[f] = 100000;
  }
  for (int r = 0; r < rounds; ++r) {
    for (size_t f = 0; f < FIGURE_COUNT; ++f) {
      samples[f * rounds + r] = TimeCalls(&figures[f], bench, calls[f], countsPerUs);
    }
  }
  printf("intake_%u_requests=%u\n", dataSize, bench->read.requests);
  for (size_t f = 0; f < FIGURE_COUNT; ++f) {
    double* own = samples + f * rounds;
    qsort(own, static_cast<size_t>(rounds), sizeof(double), CompareDoubles);
    printf("intake_%u_%s_us=%.4f\n", dataSize, figures[f].key, own[rounds / 2]);
  }
  free(samples);
  return 1;
}

int TimeIntake(int rounds) {
  static const uint32_t shapes[] = {40, 800, 3882};  // 16 requests, 4, and one filling the read
  IntakeBench* bench = static_cast<IntakeBench*>(HeapAllocZeroed(sizeof *bench));
  LARGE_INTEGER frequency;
  int ok = 0;

  QueryPerformanceFrequency(&frequency);
  if (bench == nullptr) goto cleanup;
  bench->runtime = static_cast<TrayRuntime*>(HeapAllocZeroed(sizeof *bench->runtime));
  if (bench->runtime == nullptr) goto cleanup;
  AppInstance = GetModuleHandleW(nullptr);  // the prompt's icon comes from our resources
  SetShellNotifyIconForTest(StubShell);
  ok = 1;
  for (uint32_t shape : shapes) {
    if (!TimeShape(bench, shape, rounds, static_cast<double>(frequency.QuadPart) / 1e6)) ok = 0;
  }
  // The road must have accepted the read's last request with its block, and prompted.
  if (bench->runtime->pending == nullptr || bench->runtime->pending->connData == nullptr) ok = 0;
  if (shellCalls == 0) ok = 0;
  SetShellNotifyIconForTest(nullptr);
  ReleasePromptIcon();

cleanup:
  if (bench != nullptr) {
    if (bench->runtime != nullptr) FreePendingRequest(bench->runtime->pending);
    HeapRelease(bench->runtime);
    FreePendingRequest(bench->copy);
  }
  HeapRelease(bench);
  return ok;
}
