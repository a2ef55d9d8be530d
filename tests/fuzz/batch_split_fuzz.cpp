// Fuzz harness of splitting a pipe read into requests: any read of up to 4096 bytes, checked
// against a plain model of the splitting rule, with every dispatched request's header and input
// block read in full so that a byte outside the read buffer is reported.
//
// Input: the bytes of one read. The read buffer is exactly 4096 bytes, zeros after the read, as
// the pipe endpoint clears it; an input longer than that is cut to 4096 bytes but its length is
// passed on as the read count (the splitter must clamp it).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "channel/batch_split.h"
#include "channel/message_format.h"
#include "fuzz_check.h"

namespace {

enum : uint32_t {
  MOST_REQUESTS = PIPE_BUFFER_SIZE,  // totalLength is at least 1
  LINE_UNITS = 4096,                 // the log line buffer
};

struct Dispatched {
  uint32_t start;
  uint8_t msgType;
};

struct Recorder {
  const uint8_t* buffer;
  Dispatched requests[MOST_REQUESTS];
  uint32_t count;
  uint32_t lines;
  unsigned checksum;  // keeps the block reads from being optimised away
};

void OnLine(void* context, const wchar_t* text) {
  Recorder* recorder = static_cast<Recorder*>(context);
  FUZZ_CHECK(text != nullptr);
  FUZZ_CHECK(wcsnlen(text, LINE_UNITS) < LINE_UNITS);
  if (recorder->lines == 0) FUZZ_CHECK(wcscmp(text, L"<Tray> Handle Request from MIRU") == 0);
  ++recorder->lines;
}

// Each dispatched request: its header and its input block, when the splitter says the block is
// inside, lie inside the request and the buffer; every byte of both is read.
void OnRequest(Recorder* recorder, const uint8_t* request, uint32_t start, uint8_t msgType) {
  FUZZ_CHECK(request == recorder->buffer + start);
  FUZZ_CHECK(static_cast<uint64_t>(start) + HEADER_SIZE <= PIPE_BUFFER_SIZE);
  FUZZ_CHECK(request[0] == msgType);
  FUZZ_CHECK(recorder->count < MOST_REQUESTS);
  recorder->requests[recorder->count++] = Dispatched{start, msgType};
  for (uint32_t i = 0; i < HEADER_SIZE; ++i) recorder->checksum += request[i];

  const RequestHeader* header = reinterpret_cast<const RequestHeader*>(request);
  const uint32_t totalLength = GetLe32(header->totalLength);
  const bool identity = msgType == REQUEST_IDENTITY;
  const uint32_t size = GetLe32(identity ? header->connDataSize : header->uiDataSize);
  const uint32_t offset = GetLe32(identity ? header->connDataOffset : header->uiDataOffset);
  const uint64_t end = static_cast<uint64_t>(HEADER_SIZE) + offset + size;
  const bool inside = size == 0 || (end <= totalLength && start + end <= PIPE_BUFFER_SIZE);

  InputBlock block = {0xDEADBEEF, 0xDEADBEEF};
  const int located = LocateInputBlock(header, start, &block);
  FUZZ_CHECK(located == (inside ? 1 : 0));
  if (!located || size == 0) {
    FUZZ_CHECK(block.size == 0);
    return;
  }
  FUZZ_CHECK(block.size == size);
  FUZZ_CHECK(block.start == HEADER_SIZE + offset);
  FUZZ_CHECK(static_cast<uint64_t>(block.start) + block.size <= totalLength);
  FUZZ_CHECK(static_cast<uint64_t>(start) + block.start + block.size <= PIPE_BUFFER_SIZE);
  for (uint32_t i = 0; i < block.size; ++i) recorder->checksum += request[block.start + i];
}

void OnIdentity(void* context, const uint8_t* request, uint32_t start) {
  OnRequest(static_cast<Recorder*>(context), request, start, REQUEST_IDENTITY);
}

void OnInteractiveUi(void* context, const uint8_t* request, uint32_t start) {
  OnRequest(static_cast<Recorder*>(context), request, start, REQUEST_INTERACTIVE_UI);
}

// The rule as plainly as it can be said: requests follow each other by totalLength; an empty one
// or one running past the buffer stops the batch undispatched, one cut short by the read stops it
// after dispatching; fewer than a header's bytes left end it. Returns the bytes left.
uint32_t ModelSplit(const uint8_t* buffer, uint64_t readCount, Recorder* expected) {
  uint64_t left = readCount > PIPE_BUFFER_SIZE ? PIPE_BUFFER_SIZE : readCount;
  uint64_t at = 0;
  while (left >= HEADER_SIZE) {
    const uint64_t length = LoadLe32(buffer + at + 1);
    if (length == 0 || at + length > PIPE_BUFFER_SIZE) break;
    const uint8_t type = buffer[at];
    if (type == REQUEST_IDENTITY || type == REQUEST_INTERACTIVE_UI) {
      expected->requests[expected->count++] = Dispatched{static_cast<uint32_t>(at), type};
    }
    if (length > left) break;
    left -= length;
    at += length;
  }
  return static_cast<uint32_t>(left);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
  // Exactly the read buffer on the heap: one byte past it is reported.
  uint8_t* storage = static_cast<uint8_t*>(calloc(1, PIPE_BUFFER_SIZE));
  Recorder* recorder = static_cast<Recorder*>(calloc(1, sizeof(Recorder)));
  Recorder* expected = static_cast<Recorder*>(calloc(1, sizeof(Recorder)));
  FUZZ_CHECK(storage != nullptr && recorder != nullptr && expected != nullptr);
  memcpy(storage, input, inputSize < PIPE_BUFFER_SIZE ? inputSize : PIPE_BUFFER_SIZE);
  const uint8_t(&buffer)[PIPE_BUFFER_SIZE] = *reinterpret_cast<uint8_t(*)[PIPE_BUFFER_SIZE]>(storage);
  const uint32_t readCount = static_cast<uint32_t>(inputSize);

  recorder->buffer = storage;
  const BatchSink sink = {recorder, OnLine, OnIdentity, OnInteractiveUi};
  const uint32_t left = SplitRequestBatch(buffer, readCount, &sink);
  FUZZ_CHECK(recorder->lines >= 1);

  const uint32_t expectedLeft = ModelSplit(storage, readCount, expected);
  FUZZ_CHECK(left == expectedLeft);
  FUZZ_CHECK(recorder->count == expected->count);
  for (uint32_t i = 0; i < recorder->count; ++i) {
    FUZZ_CHECK(recorder->requests[i].start == expected->requests[i].start);
    FUZZ_CHECK(recorder->requests[i].msgType == expected->requests[i].msgType);
  }

  // Every report may be left out.
  const BatchSink silent = {nullptr, nullptr, nullptr, nullptr};
  FUZZ_CHECK(SplitRequestBatch(buffer, readCount, &silent) == left);

  free(expected);
  free(recorder);
  free(storage);
  return 0;
}
