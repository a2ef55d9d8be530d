// Splitting one completed pipe read into requests, and where a request's input block lies.
//
// Platform-free: it only reads the caller's 4096-byte buffer, never a byte outside it, and
// hands its log lines and each identity or interactive-UI request to the caller's sink.
#pragma once

#include <stdint.h>

#include "channel/message_format.h"

// What the splitter reports to. Every member may be null (that report is then skipped).
// `request` points into the buffer given to SplitRequestBatch, `requestStart` bytes into it;
// the header's HEADER_SIZE bytes there always lie inside the buffer.
struct BatchSink {
  void* context;
  void (*line)(void* context, const wchar_t* text);
  void (*identityRequest)(void* context, const uint8_t* request, uint32_t requestStart);
  void (*interactiveUiRequest)(void* context, const uint8_t* request, uint32_t requestStart);
};

// Splits the first `readCount` bytes of `buffer` into requests, in order: logs each one,
// dispatches types 1 and 2 to the sink, skips any other type, and stops at a request that is
// empty, that runs past the buffer or that the read cut short (after dispatching it; its
// missing bytes are whatever the buffer holds, the zeros it was cleared to). A rest of 1 to
// 213 bytes is dropped silently. A `readCount` above PIPE_BUFFER_SIZE is taken as
// PIPE_BUFFER_SIZE. Returns the bytes not consumed.
uint32_t SplitRequestBatch(const uint8_t (&buffer)[PIPE_BUFFER_SIZE], uint32_t readCount,
                           const BatchSink* sink);

// The longest "Request Len" line, with its NUL, in UTF-16 units.
enum { REQUEST_LINE_UNITS = 96 };

// Formats the "Request Len" line that the splitter logs for one request.
void FormatRequestLine(wchar_t (&storage)[REQUEST_LINE_UNITS], uint32_t totalLength, uint32_t readCount,
                       uint8_t msgType);

// A request's input block, as bytes from the request's first byte: the connection data of an
// identity request, the UI data of an interactive-UI request; size 0 for no block (and for
// any other type).
struct InputBlock {
  uint32_t start;  // HEADER_SIZE + the header's offset field; meaningful only when size > 0
  uint32_t size;
};

// 1 with `*block` set when the request's input block lies inside the request and inside the
// buffer for a request `requestStart` bytes into it (always so for no block); 0 when it does
// not, and then `*block` is the empty block.
int LocateInputBlock(const RequestHeader* header, uint32_t requestStart, InputBlock* block);
