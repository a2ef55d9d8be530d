// The hostile client's oracle: what it predicts for reads taken from the message format's own
// examples (every expected line written out by hand), and that the program's splitter agrees
// with it on the generator's seeded batches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel/batch_split.h"
#include "hc_batches.h"
#include "hc_oracle.h"
#include "hc_wire.h"

namespace {

// One request placed in a read: its type, totalLength and its own block pair (the identity's
// connection data or the interactive UI's UI data).
struct Placed {
  uint8_t msgType;
  // Also sets where the next request goes, so a wrong length here shifts everything after it.
  uint32_t totalLength;
  // The offset counts from the end of the header, not from the start of the request.
  uint32_t blockSize, blockOffset;
};

// What the model must say of one request. cutShort is separate from fate because a request whose
// end has not been read is still accepted or dropped first.
struct Outcome {
  HcFate fate;
  int cutShort;
};

struct OracleCase {
  const char* what;
  std::vector<Placed> requests;  // back to back, each totalLength bytes after the one before
  uint32_t readSize;
  std::vector<std::string> lines;
  // One entry for each request the model records, which can be fewer than were placed: a request
  // that stops the read has none.
  std::vector<Outcome> outcomes;
  // 1 when a totalLength of 0 or one past the buffer's end gave up the read; a request that is
  // merely cut short leaves it 0.
  int stopped;
  uint32_t unread;  // from the last request looked at on
};

// Lays the requests into a zeroed read, so block contents and whatever a case leaves unplaced are
// 0. With lengths 254 and 214 the second header starts at byte 254 and the read is full at 468.
std::vector<uint8_t> MakeRead(const OracleCase& c) {
  std::vector<uint8_t> read(c.readSize, 0);
  uint32_t at = 0;
  for (const Placed& p : c.requests) {
    // A header that would not fit whole is not written at all: in the 234-byte read the second
    // request would start at 214, and its 20 bytes stay 0.
    if (at + WIRE_HEADER > c.readSize) break;
    read[at] = p.msgType;
    WireStore32(&read[at + AT_TOTAL_LENGTH], p.totalLength);
    // Types other than the interactive UI, the unknown ones 7 and 200 included, get their pair in
    // the connection data fields.
    const uint32_t sizeAt = p.msgType == WIRE_INTERACTIVE_UI ? AT_UI_SIZE : AT_CONN_SIZE;
    WireStore32(&read[at + sizeAt], p.blockSize);
    WireStore32(&read[at + sizeAt + 4], p.blockOffset);
    at += p.totalLength;
  }
  return read;
}

// whole is the number of bytes from this request to the end of the read, not the size of the full
// read: after 254 of 468 bytes the next line says 214.
std::string Len(uint32_t total, uint32_t whole, int type) {
  return "<veskel> Request Len = " + std::to_string(total) + ", whole message len = " + std::to_string(whole) +
         ", msg type = " + std::to_string(type);
}

const char kIdentity[] = "<Veskel::tray> Got Identity request";
const char kUi[] = "<Veskel::tray> Got Interactive UI request";
const char kDropped[] = "<Veskel::tray> Request dropped: its data block lies outside it";
// Ends a read in two situations: a length that cannot be followed, before the request gets a line
// of its own, and a request cut short, after its other lines.
const char kIncomplete[] = "<veskel> ERROR:: incomplete request";
const Outcome kAccepted = {FATE_ACCEPTED, 0};
const Outcome kDrop = {FATE_DROPPED, 0};
const Outcome kPast = {FATE_READ_PAST, 0};

TEST(HostileOracle, PredictsEachRequestOfARead) {
  // A block lies inside when 214 + offset + size is at most totalLength: 214 + 16 + 40 = 270
  // passes with 270 and fails with 269. A request must also end within the 4096-byte buffer:
  // starting at 254, a length of 3842 ends at 4096 and is taken up, while 3843 stops the read.
  // Between these lies the cut-short request, which fits the buffer but not the bytes read, such
  // as 400 bytes announced and 300 present.
  const OracleCase cases[] = {
      {"254 and 214 bytes in one read: the second begins at 254",
       {{1, 254, 40, 0}, {2, 214, 0, 0}}, 468,
       {Len(254, 468, 1), kIdentity, Len(214, 214, 2), kUi}, {kAccepted, kAccepted}, 0, 0},
      {"a type 7 between two valid requests is read past",
       {{1, 214, 0, 0}, {7, 220, 0, 0}, {2, 214, 0, 0}}, 648,
       {Len(214, 648, 1), kIdentity, Len(220, 434, 7), Len(214, 214, 2), kUi}, {kAccepted, kPast, kAccepted}, 0, 0},
      {"totalLength 0 in the second request drops the rest of the read",
       {{1, 254, 40, 0}, {2, 0, 0, 0}}, 468, {Len(254, 468, 1), kIdentity, kIncomplete}, {kAccepted}, 1, 214},
      {"300 bytes of a 400-byte request: accepted with zeros, then cut short",
       {{1, 400, 100, 36}}, 300, {Len(400, 300, 1), kIdentity, kIncomplete}, {{FATE_ACCEPTED, 1}}, 0, 300},
      {"a cut-short request ends the read although more requests follow",
       {{2, 214, 0, 0}, {1, 300, 0, 0}, {1, 214, 0, 0}}, 468,
       {Len(214, 468, 2), kUi, Len(300, 254, 1), kIdentity, kIncomplete}, {kAccepted, {FATE_ACCEPTED, 1}}, 0, 254},
      {"a cut-short request whose block reaches past its totalLength",
       {{2, 400, 200, 0}}, 300, {Len(400, 300, 2), kUi, kDropped, kIncomplete}, {{FATE_DROPPED, 1}}, 0, 300},
      {"213 bytes: no request at all", {{1, 213, 0, 0}}, 213, {}, {}, 0, 213},
      {"20 bytes left after the last request go unmentioned",
       {{1, 214, 0, 0}, {1, 20, 0, 0}}, 234, {Len(214, 234, 1), kIdentity}, {kAccepted}, 0, 20},
      {"a block ending one byte past totalLength is dropped",
       {{1, 253, 40, 0}, {2, 214, 0, 0}}, 467,
       {Len(253, 467, 1), kIdentity, kDropped, Len(214, 214, 2), kUi}, {kDrop, kAccepted}, 0, 0},
      {"the block's offset counts after the header: 40 bytes at 16 end at 270",
       {{1, 270, 40, 16}, {1, 269, 40, 16}}, 539,
       {Len(270, 539, 1), kIdentity, Len(269, 269, 1), kIdentity, kDropped}, {kAccepted, kDrop}, 0, 0},
      {"an offset that would wrap around 32 bits is outside",
       {{1, 4096, 0x20, 0xFFFFFFF0u}}, 4096, {Len(4096, 4096, 1), kIdentity, kDropped}, {kDrop}, 0, 0},
      {"a size that would wrap around 32 bits is outside",
       {{2, 4096, 0xFFFFFFFFu, 1}}, 4096, {Len(4096, 4096, 2), kUi, kDropped}, {kDrop}, 0, 0},
      {"size 0 is no block, whatever the offset", {{2, 214, 0, 0xFFFFFFF0u}}, 214,
       {Len(214, 214, 2), kUi}, {kAccepted}, 0, 0},
      {"shorter than its header: handled, the next one follows totalLength bytes on",
       {{1, 100, 1, 0}, {2, 214, 0, 0}}, 314,
       {Len(100, 314, 1), kIdentity, kDropped, Len(214, 214, 2), kUi}, {kDrop, kAccepted}, 0, 0},
      {"a totalLength past the buffer's end stops before the request is taken up",
       {{1, 254, 0, 0}, {1, 3843, 0, 0}}, 468, {Len(254, 468, 1), kIdentity, kIncomplete}, {kAccepted}, 1, 214},
      {"a first request longer than the buffer", {{2, 4097, 0, 0}}, 4096, {kIncomplete}, {}, 1, 4096},
      {"a request ending at the buffer's last byte, its block too",
       {{7, 254, 0, 0}, {2, 3842, 3628, 0}}, 4096,
       {Len(254, 4096, 7), Len(3842, 3842, 2), kUi}, {kPast, kAccepted}, 0, 0},
      {"a header-sized request at the very end of a full read",
       {{7, 3882, 0, 0}, {1, 214, 0, 0}}, 4096, {Len(3882, 4096, 7), Len(214, 214, 1), kIdentity},
       {kPast, kAccepted}, 0, 0},
      {"an unknown type's totalLength still frames the read", {{200, 214, 0, 0}, {1, 214, 5, 0}}, 428,
       {Len(214, 428, 200), Len(214, 214, 1), kIdentity, kDropped}, {kPast, kDrop}, 0, 0},
  };
  for (const OracleCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> read = MakeRead(c);
    HcReadModel model;
    HcModelRead(read.data(), static_cast<uint32_t>(read.size()), &model);
    EXPECT_EQ(model.lines, c.lines);
    // Fatal on failure, since the loop below indexes the model's requests by the expected count.
    ASSERT_EQ(model.requests.size(), c.outcomes.size());
    for (size_t i = 0; i < c.outcomes.size(); ++i) {
      EXPECT_EQ(model.requests[i].fate, c.outcomes[i].fate) << "request " << i;
      EXPECT_EQ(model.requests[i].cutShort, c.outcomes[i].cutShort) << "request " << i;
    }
    EXPECT_EQ(model.stopped, c.stopped);
    EXPECT_EQ(model.unread, c.unread);
  }
}

// The filter must pass the lines that splitting and intake produce and reject other output,
// because the comparison with the program is made on filtered lines.
TEST(HostileOracle, SelectsTheLinesOfSplittingAndIntake) {
  EXPECT_TRUE(HcIsModelLine(kIncomplete));
  EXPECT_TRUE(HcIsModelLine(kDropped));
  EXPECT_TRUE(HcIsModelLine(Len(214, 214, 1)));
  EXPECT_FALSE(HcIsModelLine(kHcReadLine));
  EXPECT_FALSE(HcIsModelLine("<Tray> Receive NamedPipeEvent"));
  EXPECT_FALSE(HcIsModelLine("User Event"));
}

// The program's splitter, with intake's part: its line for each request taken up, then the
// drop when the block does not lie inside.
struct ProgramLines {
  std::vector<std::string> lines;
};

// Receives the splitter's own lines as wide text and narrows them unit by unit, which keeps the
// text intact only for ASCII. Lines the oracle does not predict are left out, or the lists would
// differ for no reason of framing.
void OnLine(void* context, const wchar_t* text) {
  std::string line;
  for (; *text != 0; ++text) line.push_back(static_cast<char>(*text));
  if (HcIsModelLine(line)) static_cast<ProgramLines*>(context)->lines.push_back(line);
}

// Stands in for intake: records the line for the request's type first and the drop second, the
// order the oracle predicts. requestStart is passed on because the block is bounded by the
// buffer's end as well as by the request's.
void TakeUp(void* context, const uint8_t* request, uint32_t requestStart, const char* line) {
  ProgramLines* program = static_cast<ProgramLines*>(context);
  program->lines.push_back(line);
  InputBlock block;
  // Only the verdict counts here; the located block itself is not used.
  if (!LocateInputBlock(reinterpret_cast<const RequestHeader*>(request), requestStart, &block)) {
    program->lines.push_back(kDropped);
  }
}

// The splitter calls back by type, and the type's line is the only difference between the two
// callbacks. A request of an unknown type reaches neither and shows up only through its length
// line.
void OnIdentity(void* context, const uint8_t* request, uint32_t start) { TakeUp(context, request, start, kIdentity); }
void OnUi(void* context, const uint8_t* request, uint32_t start) { TakeUp(context, request, start, kUi); }

// Fixed seeds make each run repeat the same 12000 batches. The generator's state runs on from
// batch to batch, so reproducing batch n of a seed means generating the ones before it too.
TEST(HostileOracle, AgreesWithTheProgramsSplitterOnSeededBatches) {
  const uint64_t seeds[] = {1, 20240611, 0xFEEDFACE};
  for (uint64_t seed : seeds) {
    HcRandom random;
    HcRandomSeed(&random, seed);
    for (unsigned batch = 0; batch < 4000; ++batch) {
      std::vector<uint8_t> bytes;
      const int kind = HcMakeBatch(&random, &bytes);
      // Must hold before the copy below, which would otherwise run past the buffer.
      ASSERT_LE(bytes.size(), static_cast<size_t>(PIPE_BUFFER_SIZE));
      // Zeroed afresh for each batch: a cut-short request is looked at beyond the bytes received,
      // and the oracle counts on zeros there, not on remains of the previous batch.
      uint8_t buffer[PIPE_BUFFER_SIZE] = {};
      std::copy(bytes.begin(), bytes.end(), buffer);
      ProgramLines program;
      const BatchSink sink = {&program, OnLine, OnIdentity, OnUi};
      const uint32_t unread = SplitRequestBatch(buffer, static_cast<uint32_t>(bytes.size()), &sink);
      HcReadModel model;
      // The model gets the bare bytes without the zero padding, so it has to reason about the
      // missing part itself.
      HcModelRead(bytes.data(), static_cast<uint32_t>(bytes.size()), &model);
      EXPECT_EQ(unread, model.unread);
      // Ends the test at the first difference, and names the seed, batch and kind needed to find
      // it again.
      ASSERT_EQ(program.lines, model.lines) << "seed " << seed << " batch " << batch << " (" << HcBatchKindName(kind)
                                            << ", " << bytes.size() << " bytes)";
    }
  }
}

// The tiny batch of the flood: every request whose 214-byte header fits in the 4096 bytes is an
// accepted identity request, (4096 - 214) / 11 + 1 = 353 of them, 11 bytes apart.
TEST(HostileOracle, ATinyBatchHolds353AcceptedRequests) {
  HcRandom random;
  HcRandomSeed(&random, 20240611);
  std::vector<uint8_t> bytes;
  HcMakeTinyBatch(&random, &bytes);
  ASSERT_EQ(bytes.size(), static_cast<size_t>(PIPE_BUFFER_SIZE));
  HcReadModel model;
  HcModelRead(bytes.data(), static_cast<uint32_t>(bytes.size()), &model);
  ASSERT_EQ(model.requests.size(), 353u);
  for (size_t i = 0; i < model.requests.size(); ++i) {
    EXPECT_EQ(model.requests[i].start, 11u * i);
    EXPECT_EQ(model.requests[i].fate, FATE_ACCEPTED) << "request " << i;
  }
}

}  // namespace
