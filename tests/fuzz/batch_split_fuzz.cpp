// Fuzz harness of splitting a pipe read into requests: any read of up to 4096 bytes, checked
// against the model of the splitting rule that the hostile client holds the program to
// (tools/hostile-client/hc_oracle.h), with every dispatched request's header and input block
// read in full so that a byte outside the read buffer is reported.
//
// Input: the bytes of one read. The read buffer is exactly 4096 bytes, zeros after the read, as
// the pipe endpoint clears it; an input longer than that is cut to 4096 bytes but its length is
// passed on as the read count (the splitter must clamp it).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <string>
#include <vector>

#include "channel/batch_split.h"
#include "channel/message_format.h"
#include "fuzz_check.h"
#include "hc_oracle.h"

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
  std::vector<std::string>* splitLines;  // the lines after the first, as 8-bit text
  unsigned checksum;  // keeps the block reads from being optimised away
};

void OnLine(void* context, const wchar_t* text) {
  Recorder* recorder = static_cast<Recorder*>(context);
  FUZZ_CHECK(text != nullptr);
  FUZZ_CHECK(wcsnlen(text, LINE_UNITS) < LINE_UNITS);
  if (recorder->lines == 0) {
    FUZZ_CHECK(wcscmp(text, L"<Tray> Handle Request from MIRU") == 0);
  } else {
    std::string line;
    for (; *text != 0; ++text) line.push_back(static_cast<char>(*text));
    recorder->splitLines->push_back(line);
  }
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
  // Exactly the read buffer on the heap: one byte past it is reported.
  uint8_t* storage = static_cast<uint8_t*>(calloc(1, PIPE_BUFFER_SIZE));
  Recorder* recorder = static_cast<Recorder*>(calloc(1, sizeof(Recorder)));
  FUZZ_CHECK(storage != nullptr && recorder != nullptr);
  memcpy(storage, input, inputSize < PIPE_BUFFER_SIZE ? inputSize : PIPE_BUFFER_SIZE);
  const uint8_t(&buffer)[PIPE_BUFFER_SIZE] = *reinterpret_cast<uint8_t(*)[PIPE_BUFFER_SIZE]>(storage);
  const uint32_t readCount = static_cast<uint32_t>(inputSize);
  std::vector<std::string> splitLines;

  recorder->buffer = storage;
  recorder->splitLines = &splitLines;
  const BatchSink sink = {recorder, OnLine, OnIdentity, OnInteractiveUi};
  const uint32_t left = SplitRequestBatch(buffer, readCount, &sink);
  FUZZ_CHECK(recorder->lines >= 1);

  // The model reads no more than one read's 4096 bytes, however long the input.
  HcReadModel model;
  HcModelRead(storage, readCount, &model);
  FUZZ_CHECK(left == model.unread);
  uint32_t dispatched = 0;
  for (const HcModelRequest& request : model.requests) {
    if (request.msgType != REQUEST_IDENTITY && request.msgType != REQUEST_INTERACTIVE_UI) continue;
    FUZZ_CHECK(dispatched < recorder->count);
    FUZZ_CHECK(recorder->requests[dispatched].start == request.start);
    FUZZ_CHECK(recorder->requests[dispatched].msgType == request.msgType);
    ++dispatched;
  }
  FUZZ_CHECK(dispatched == recorder->count);
  // The splitter's own lines are the model's without intake's.
  std::vector<std::string> expectedLines;
  for (const std::string& line : model.lines) {
    if (line.compare(0, 9, "<veskel> ") == 0) expectedLines.push_back(line);
  }
  FUZZ_CHECK(splitLines == expectedLines);

  // Every report may be left out.
  const BatchSink silent = {nullptr, nullptr, nullptr, nullptr};
  FUZZ_CHECK(SplitRequestBatch(buffer, readCount, &silent) == left);

  free(recorder);
  free(storage);
  return 0;
}
