// Splitting a read into requests: what is logged, what is dispatched, in which order, and
// where each request's input block is found. Every expected line is written out by hand.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "channel/batch_split.h"

namespace {

// Only the type byte and totalLength of a request are written at offset `at` in the read buffer;
// the rest of its header stays zero.
struct Placed {
  uint32_t at;
  uint8_t msgType;
  uint32_t totalLength;
};

// Everything the splitter reported, lines and dispatches alike, in order.
struct Recording {
  // One list for both kinds of event, so that a log line coming after its dispatch instead of
  // before it fails the comparison.
  std::vector<std::wstring> events;
};

// push_back builds a wstring of its own, so `text` need not outlive the call.
void RecordLine(void* context, const wchar_t* text) {
  static_cast<Recording*>(context)->events.push_back(text);
}

// Keeps the start offset rather than the request's bytes, as the offset shows where the splitter
// placed the request: the second of two requests after 254 bytes gives "identity@254".
void RecordIdentity(void* context, const uint8_t* request, uint32_t requestStart) {
  (void)request;
  static_cast<Recording*>(context)->events.push_back(L"identity@" + std::to_wstring(requestStart));
}

void RecordInteractiveUi(void* context, const uint8_t* request, uint32_t requestStart) {
  (void)request;
  static_cast<Recording*>(context)->events.push_back(L"interactive@" + std::to_wstring(requestStart));
}

// Writes byte by byte because the field may be unaligned (a request at 254 has its length at 255).
// 400 becomes 90 01 00 00.
void PutLe32(uint8_t* at, uint32_t value) {
  at[0] = value & 0xFF;
  at[1] = (value >> 8) & 0xFF;
  at[2] = (value >> 16) & 0xFF;
  at[3] = value >> 24;
}

// `whole` is what remains of the read at that request, not the size of the full read: 468 for the
// first request and 468 - 254 = 214 for the second.
std::wstring Len(uint32_t total, uint32_t whole, int type) {
  return L"<veskel> Request Len = " + std::to_wstring(total) + L", whole message len = " +
         std::to_wstring(whole) + L", msg type = " + std::to_wstring(type);
}

// Expected once per read, ahead of everything else, even when the read is empty.
const wchar_t* const kHandle = L"<Tray> Handle Request from MIRU";
const wchar_t* const kIncomplete = L"<veskel> ERROR:: incomplete request";

struct SplitCase {
  const char* what;
  std::vector<Placed> requests;
  uint32_t readCount;
  // A request that stops the read is not subtracted: a 300-byte request with 254 bytes left leaves
  // 254.
  uint32_t left;  // readCount afterwards
  std::vector<std::wstring> expected;
};

TEST(BatchSplit, LogsAndDispatchesEachRequestInOrder) {
  // Two limits are told apart. A request longer than the bytes read but inside the buffer is
  // logged and dispatched before the error; one past the buffer's end gives the error alone. From
  // 254, a length of 3842 ends at 4096 and is dispatched, while 3843 ends at 4097 and is not.
  const SplitCase cases[] = {
      {"254 then 214 bytes in one read: the second begins at 254",
       {{0, 1, 254}, {254, 2, 214}}, 468, 0,
       {kHandle, Len(254, 468, 1), L"identity@0", Len(214, 214, 2), L"interactive@254"}},
      {"an unknown type between two valid ones is logged and read past",
       {{0, 1, 214}, {214, 7, 220}, {434, 2, 214}}, 648, 0,
       {kHandle, Len(214, 648, 1), L"identity@0", Len(220, 434, 7), Len(214, 214, 2),
        L"interactive@434"}},
      {"totalLength 0 in the second request stops the read",
       {{0, 1, 254}, {254, 2, 0}}, 468, 214,
       {kHandle, Len(254, 468, 1), L"identity@0", kIncomplete}},
      {"a 300-byte read declaring 400: dispatched, then the error, then stop",
       {{0, 1, 400}}, 300, 300,
       {kHandle, Len(400, 300, 1), L"identity@0", kIncomplete}},
      {"a cut-short request ends the read even with requests queued behind it",
       {{0, 2, 214}, {214, 1, 300}}, 468, 254,
       {kHandle, Len(214, 468, 2), L"interactive@0", Len(300, 254, 1), L"identity@214", kIncomplete}},
      {"213 bytes: no header, nothing but the first line", {{0, 1, 213}}, 213, 213, {kHandle}},
      {"an empty read", {}, 0, 0, {kHandle}},
      {"20 bytes left over are dropped without a line",
       {{0, 1, 214}, {214, 1, 20}}, 234, 20, {kHandle, Len(214, 234, 1), L"identity@0"}},
      {"a totalLength past the buffer's end stops before dispatching",
       {{0, 1, 254}, {254, 1, 3843}}, 468, 214,
       {kHandle, Len(254, 468, 1), L"identity@0", kIncomplete}},
      {"a first request larger than the buffer", {{0, 2, 4097}}, 4096, 4096, {kHandle, kIncomplete}},
      {"a request ending exactly at the buffer's end",
       {{0, 1, 254}, {254, 2, 3842}}, 4096, 0,
       {kHandle, Len(254, 4096, 1), L"identity@0", Len(3842, 3842, 2), L"interactive@254"}},
      {"a readCount above the buffer is taken as the buffer", {{0, 1, 4096}}, 5000, 0,
       {kHandle, Len(4096, 4096, 1), L"identity@0"}},
      {"a request shorter than its header: the next one follows totalLength bytes on",
       {{0, 1, 100}, {100, 2, 214}}, 314, 0,
       {kHandle, Len(100, 314, 1), L"identity@0", Len(214, 214, 2), L"interactive@100"}},
      {"a header-sized request at the very end of a full read",
       {{0, 7, 3882}, {3882, 1, 214}}, 4096, 0,
       {kHandle, Len(3882, 4096, 7), Len(214, 214, 1), L"identity@3882"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Zeroed afresh for each case, so no type or length from an earlier row can be read as a
    // request.
    uint8_t buffer[PIPE_BUFFER_SIZE] = {};
    for (const Placed& p : c.requests) {
      buffer[p.at] = p.msgType;
      // The type and length take five bytes, so the last offset at which both fit is 4091.
      if (p.at + 5 <= PIPE_BUFFER_SIZE) PutLe32(buffer + p.at + 1, p.totalLength);
    }
    Recording recording;
    const BatchSink sink = {&recording, RecordLine, RecordIdentity, RecordInteractiveUi};
    // readCount goes in as the row gives it, even 5000 for this 4096-byte array, since the limit
    // is the splitter's to apply.
    const uint32_t left = SplitRequestBatch(buffer, c.readCount, &sink);
    EXPECT_EQ(recording.events, c.expected);
    EXPECT_EQ(left, c.left);
  }
}

// A valid identity request must still be consumed when there is nobody to tell: 214 - 214 leaves
// 0.
TEST(BatchSplit, SinkMembersMayBeNull) {
  uint8_t buffer[PIPE_BUFFER_SIZE] = {};
  buffer[0] = 1;
  PutLe32(buffer + 1, 214);
  const BatchSink sink = {nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(SplitRequestBatch(buffer, 214, &sink), 0u);
}

struct BlockCase {
  const char* what;
  uint8_t msgType;
  uint32_t requestStart, totalLength;
  uint32_t connSize, connOffset, uiSize, uiOffset;
  // 1 also covers a request without a block; 0 means the block does not fit.
  int inside;
  // `start` counts from the request's first byte, not the buffer's. Both are 0 for no block and
  // for a refused one, so only `inside` separates the two.
  uint32_t start, size;
};

TEST(BatchSplit, InputBlockIsTheTypesPairInsideTheRequest) {
  // The wrapping row has 0x20 + 0xFFFFFFF0 = 0x10 in 32 bits, which would seem to end at 214 + 16
  // = 230. In the row past the buffer, 214 + 3786 = 4000 fits the request, but starting at 254 it
  // ends at 4254.
  const BlockCase cases[] = {
      {"identity: connection data right behind the header", 1, 0, 254, 40, 0, 99, 99, 1, 214, 40},
      {"identity: the offset counts after the header", 1, 0, 270, 40, 16, 0, 0, 1, 230, 40},
      {"identity: the UI pair is not read", 1, 0, 214, 0, 0, 0xFFFF, 0xFFFF, 1, 0, 0},
      {"interactive UI: the UI data pair", 2, 0, 264, 99, 99, 50, 0, 1, 214, 50},
      {"interactive UI: no block, whatever the offset", 2, 0, 214, 0, 0, 0, 0xFFFFFFF0, 1, 0, 0},
      {"other types have no block", 7, 0, 214, 40, 0, 40, 0, 1, 0, 0},
      {"one byte past totalLength", 1, 0, 253, 40, 0, 0, 0, 0, 0, 0},
      {"inside the request but past the buffer", 2, 254, 4000, 0, 0, 3786, 0, 0, 0, 0},
      {"an offset that would wrap", 1, 0, 4096, 0x20, 0xFFFFFFF0, 0, 0, 0, 0, 0},
      {"in the part of the request the read cut short", 1, 0, 400, 100, 36, 0, 0, 1, 250, 100},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.what);
    RequestHeader header;
    memset(&header, 0, sizeof header);
    header.msgType = c.msgType;
    SetLe32(&header.totalLength, c.totalLength);
    SetLe32(&header.connDataSize, c.connSize);
    SetLe32(&header.connDataOffset, c.connOffset);
    SetLe32(&header.uiDataSize, c.uiSize);
    SetLe32(&header.uiDataOffset, c.uiOffset);
    // Non-zero beforehand, so the expected zeros prove that the call writes both members, on
    // refusal too.
    InputBlock block = {0xDEAD, 0xBEEF};
    EXPECT_EQ(LocateInputBlock(&header, c.requestStart, &block), c.inside);
    EXPECT_EQ(block.start, c.start);
    EXPECT_EQ(block.size, c.size);
  }
}

}  // namespace
