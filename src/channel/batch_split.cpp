// Splits a pipe read into requests by their totalLength, within the 4096-byte read buffer.
#include "channel/batch_split.h"

#include "common/text_buffer.h"

static void Report(const BatchSink* sink, const wchar_t* text) {
  if (sink->line != nullptr) sink->line(sink->context, text);
}

void FormatRequestLine(wchar_t (&storage)[REQUEST_LINE_UNITS], uint32_t totalLength, uint32_t readCount,
                       uint8_t msgType) {
  TextBuffer text;
  TextInit(&text, storage, REQUEST_LINE_UNITS);
  TextAppend(&text, L"<veskel> Request Len = ");
  TextAppendSigned(&text, static_cast<int32_t>(totalLength));
  TextAppend(&text, L", whole message len = ");
  TextAppendSigned(&text, static_cast<int32_t>(readCount));
  TextAppend(&text, L", msg type = ");
  TextAppendSigned(&text, msgType);
}

static void ReportRequest(const BatchSink* sink, uint32_t totalLength, uint32_t readCount,
                          uint8_t msgType) {
  if (sink->line == nullptr) return;  // nobody reads the line: do not format it
  wchar_t storage[REQUEST_LINE_UNITS];
  FormatRequestLine(storage, totalLength, readCount, msgType);
  Report(sink, storage);
}

static void Dispatch(const BatchSink* sink, const uint8_t* request, uint32_t requestStart) {
  switch (request[0]) {
    case REQUEST_IDENTITY:
      if (sink->identityRequest != nullptr) sink->identityRequest(sink->context, request, requestStart);
      break;
    case REQUEST_INTERACTIVE_UI:
      if (sink->interactiveUiRequest != nullptr) {
        sink->interactiveUiRequest(sink->context, request, requestStart);
      }
      break;
    default:
      break;  // not ours to answer: read past it
  }
}

uint32_t SplitRequestBatch(const uint8_t (&buffer)[PIPE_BUFFER_SIZE], uint32_t readCount,
                           const BatchSink* sink) {
  Report(sink, L"<Tray> Handle Request from MIRU");
  if (readCount > PIPE_BUFFER_SIZE) readCount = PIPE_BUFFER_SIZE;
  // consumed + readCount never exceeds the buffer, so while readCount holds a header, the
  // whole header at `consumed` lies inside the buffer.
  uint32_t consumed = 0;
  while (readCount >= HEADER_SIZE) {
    const uint8_t* request = buffer + consumed;
    const uint32_t totalLength = GetLe32(reinterpret_cast<const RequestHeader*>(request)->totalLength);
    if (totalLength == 0 || totalLength > PIPE_BUFFER_SIZE - consumed) {
      Report(sink, L"<veskel> ERROR:: incomplete request");
      break;
    }
    ReportRequest(sink, totalLength, readCount, request[0]);
    Dispatch(sink, request, consumed);
    if (totalLength > readCount) {
      // Cut short by the read: never joined with the next read.
      Report(sink, L"<veskel> ERROR:: incomplete request");
      break;
    }
    readCount -= totalLength;
    consumed += totalLength;
  }
  return readCount;
}

int LocateInputBlock(const RequestHeader* header, uint32_t requestStart, InputBlock* block) {
  uint32_t offset = 0;
  uint32_t size = 0;
  if (header->msgType == REQUEST_IDENTITY) {
    offset = GetLe32(header->connDataOffset);
    size = GetLe32(header->connDataSize);
  } else if (header->msgType == REQUEST_INTERACTIVE_UI) {
    offset = GetLe32(header->uiDataOffset);
    size = GetLe32(header->uiDataSize);
  }
  block->start = 0;
  block->size = 0;
  if (!BlockInsideRequest(requestStart, GetLe32(header->totalLength), offset, size)) return 0;
  if (size != 0) {
    block->start = HEADER_SIZE + offset;  // no wrap: the block ends inside the buffer
    block->size = size;
  }
  return 1;
}
