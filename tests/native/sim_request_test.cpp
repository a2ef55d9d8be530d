// The service simulator's request encoding: header bytes written out by hand from the wire
// layout, derived and explicit block layout, batches, request files and refused fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_request.h"
#include "sim_script.h"

namespace {

// Reads a little-endian 32-bit field, for example DB 00 00 00 as 219. The top byte is cast before
// the shift because a byte of 0x80 or more shifted by 24 would not fit a signed int. There is no
// bounds check, so the vector must reach at least at + 4.
uint32_t At32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Encodes one request from its FIELD=VALUE tokens; fails the test on a refused field.
std::vector<uint8_t> Encode(const std::vector<std::string>& fields) {
  SimRequest request;
  SimRequestInit(&request);
  std::string error;
  // The fields go in one after another, and a refusal is recorded without stopping the loop. The
  // returned bytes may then be incomplete, so tests that index into them check the size first
  // where it matters.
  for (const std::string& field : fields) EXPECT_TRUE(SimRequestSetField(&request, field, &error)) << field << ": " << error;
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(SimEncodeRequest(&request, &bytes, &error)) << error;
  return bytes;
}

// The expected bytes are literals and not built from RequestHeader, so a change of the struct's
// layout or byte order can't alter both sides at once.
TEST(SimRequest, IdentityRequestBytesByHand) {
  const std::vector<uint8_t> b = Encode({"type=1", "opaqueA=0x11223344", "eapType=25", "opaqueB=0x55667788",
                                         "connectionName=Office", "ssid=Lab", "eapFlags=4", "connData=0102030405"});
  // 214 header bytes plus the 5 of connData give 219, which is the 0xDB in the second byte of
  // head.
  ASSERT_EQ(b.size(), 219u);
  const std::vector<uint8_t> head = {0x01, 0xDB, 0x00, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11,
                                     0x19, 0x00, 0x00, 0x00, 0x88, 0x77, 0x66, 0x55, 'O', 'f', 'f', 'i', 'c', 'e', 0x00};
  // The first 24 bytes are msgType at 0, totalLength at 1, opaqueA at 5, eapType at 9, opaqueB at
  // 13, and from 17 the name "Office" with its NUL.
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 24), head);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[149]), 4), std::string("Lab\0", 4));
  const std::vector<uint8_t> tail = {
      0x03, 0, 0, 0,  // ssidLength 182
      0x04, 0, 0, 0,  // eapFlags 186
      0x05, 0, 0, 0,  // connDataSize 190
      0x00, 0, 0, 0,  // connDataOffset 194
      0x00, 0, 0, 0,  0x00, 0, 0, 0,  // user data pair 198, 202
      0x00, 0, 0, 0,  0x00, 0, 0, 0,  // UI data pair 206, 210
      0x01, 0x02, 0x03, 0x04, 0x05};  // the block, bytes 214 to 218
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 182, b.end()), tail);
  // connectionName occupies bytes 17 to 148, and everything behind its NUL must be zero. ASSERT
  // stops at the first wrong byte instead of reporting up to 125 of them.
  for (size_t i = 24; i < 149; ++i) ASSERT_EQ(b[i], 0) << "connectionName padding at " << i;
}

TEST(SimRequest, WellFormedRequestsGoThroughTheClientLibrary) {
  // Which requests the library builds; the others keep the simulator's own writer, which
  // sends what a good library refuses.
  struct Case {
    std::vector<std::string> fields;
    int wellFormed;
  };
  const std::string name131(131, 'n');
  // The limits sit on both sides: 131 characters plus a NUL fill the 132-byte name, and 3882 data
  // bytes plus the header make 4096, while 3883 is one too many. Stating totalLength, ssidLength
  // or a block's layout is enough to leave the library's path, even when the value is what would
  // have been derived, as in totalLength=214.
  const Case cases[] = {
      {{"type=1", "connData=0102", "connectionName=" + name131, "ssid=" + std::string(32, 's')}, 1},
      {{"type=2", "uiData=3882x00", "eapType=13", "opaqueA=7"}, 1},
      {{"type=1"}, 1},
      {{"type=1", "connectionName=" + name131 + "n"}, 0},  // no room for its NUL
      {{"type=1", "ssid=" + std::string(33, 's')}, 0},
      {{"type=2", "uiData=3883x00"}, 0},
      {{"type=3"}, 0},
      {{"type=1", "uiData=01"}, 0},  // a block not of its road
      {{"type=2", "connData=01", "uiData=01"}, 0},
      {{"type=1", "connData=01", "connDataOffset=4"}, 0},
      {{"type=1", "connData=01", "connDataSize=9"}, 0},
      {{"type=1", "totalLength=214"}, 0},
      {{"type=1", "ssid=Lab", "ssidLength=3"}, 0},
      {{"raw=00"}, 0},
  };
  for (const Case& c : cases) {
    SimRequest request;
    SimRequestInit(&request);
    std::string error;
    for (const std::string& field : c.fields) ASSERT_TRUE(SimRequestSetField(&request, field, &error)) << error;
    EXPECT_EQ(SimRequestIsWellFormed(&request), c.wellFormed) << c.fields[0] << " " << c.fields.back();
    std::vector<uint8_t> bytes;
    // Each case must encode, including those that aren't well-formed, since the simulator has to
    // be able to send them.
    EXPECT_TRUE(SimEncodeRequest(&request, &bytes, &error)) << error;
  }
}

// The search works on encoded bytes, not on the fields they came from, and walks the batch from
// one totalLength to the next.
TEST(SimRequest, NewestWellFormedRequestOfABatch) {
  const std::vector<uint8_t> first = Encode({"type=1", "connData=0102", "opaqueA=1"});
  const std::vector<uint8_t> second = Encode({"type=2", "uiData=03", "opaqueA=2"});
  // Written by hand but byte for byte what the library builds: it counts as well-formed.
  const std::vector<uint8_t> byHand = Encode({"type=1", "connData=04", "connDataOffset=0", "opaqueA=3"});
  const std::vector<uint8_t> offset = Encode({"type=1", "connData=05", "connDataOffset=1"});
  const std::vector<uint8_t> unknown = Encode({"type=7"});
  struct Case {
    const char* what;
    std::vector<std::vector<uint8_t>> parts;
    const std::vector<uint8_t>* expected;  // null: none found
  };
  // A total of 100 is smaller than the header, so the start of the next request can't be found.
  // The valid request behind it is not reached, and the one before it remains the result.
  const std::vector<uint8_t> shortTotal = Encode({"type=1", "totalLength=100"});
  const Case cases[] = {
      {"the last of two", {first, second}, &second},
      {"a block elsewhere and another type do not count", {first, offset, unknown}, &first},
      {"identical bytes by hand count", {second, byHand}, &byHand},
      {"framing broken after the first", {first, shortTotal, second}, &first},
      {"none", {offset, unknown}, nullptr},
      {"cut short", {std::vector<uint8_t>(first.begin(), first.end() - 1)}, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> batch;
    for (const std::vector<uint8_t>& part : c.parts) batch.insert(batch.end(), part.begin(), part.end());
    // The 0xEE is a marker: when nothing is found, the output must be left as it was, not cleared.
    std::vector<uint8_t> found = {0xEE};
    EXPECT_EQ(SimNewestWellFormedRequest(batch, &found), c.expected != nullptr ? 1 : 0) << c.what;
    EXPECT_EQ(found, c.expected != nullptr ? *c.expected : std::vector<uint8_t>{0xEE}) << c.what;
  }
}

// Checks what is derived when a field is left out and that explicit values go out unchanged, even
// contradictory ones. Offsets count from the end of the header.
TEST(SimRequest, BlockLayoutDerivedAndExplicit) {
  struct Case {
    const char* what;
    std::vector<std::string> fields;
    size_t written;
    uint32_t totalLength, connSize, connOffset, uiSize, uiOffset;
  };
  // totalLength follows the bytes really written, not the claimed sizes: 2 bytes with
  // connDataSize=5000 give 216. With connDataOffset=16 and 40 bytes it is 214 + 16 + 40 = 270.
  // Blocks pack in wire order, so the UI data gets offset 2 although it was named first. Offset
  // 0xfffffff0 plus size 16 would wrap to 0 in 32 bits, but without bytes nothing is placed there.
  const Case cases[] = {
      {"defaults: no blocks", {}, 214, 214, 0, 0, 0, 0},
      {"packed in order conn, ui", {"uiData=aabbcc", "connData=0102"}, 219, 219, 2, 0, 3, 2},
      {"offset 16 leaves a zero gap", {"connDataOffset=16", "connData=40xab"}, 270, 270, 40, 16, 0, 0},
      {"size without bytes writes only the header", {"type=2", "uiDataSize=50"}, 214, 214, 0, 0, 50, 0},
      {"size larger than the bytes", {"connData=0102", "connDataSize=5000"}, 216, 216, 5000, 0, 0, 0},
      {"huge offset without bytes", {"connDataOffset=0xfffffff0", "connDataSize=16"}, 214, 214, 16, 0xFFFFFFF0u, 0, 0},
      {"totalLength claims more than is written", {"totalLength=4000", "connData=00"}, 215, 4000, 1, 0, 0, 0},
      {"empty block value", {"connData="}, 214, 214, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> b = Encode(c.fields);
    // Must stay an ASSERT, because the At32 reads below rely on a whole header being there.
    ASSERT_EQ(b.size(), c.written) << c.what;
    EXPECT_EQ(At32(b, 1), c.totalLength) << c.what;
    EXPECT_EQ(At32(b, 190), c.connSize) << c.what;
    EXPECT_EQ(At32(b, 194), c.connOffset) << c.what;
    EXPECT_EQ(At32(b, 206), c.uiSize) << c.what;
    EXPECT_EQ(At32(b, 210), c.uiOffset) << c.what;
  }
  const std::vector<uint8_t> gap = Encode({"connDataOffset=16", "connData=40xab"});
  // Bytes 214 to 229 are the gap and 230 to 269 the block, so these three checks look at the last
  // gap byte and at both ends of the block.
  EXPECT_EQ(gap[229], 0);
  EXPECT_EQ(gap[230], 0xAB);
  EXPECT_EQ(gap[269], 0xAB);
}

// The token is UTF-8, where é takes two bytes, C3 A9, but it goes onto the wire as one.
TEST(SimRequest, TextFieldsAreEightBitWireText) {
  const std::vector<uint8_t> b = Encode({"connectionName=Caf\xC3\xA9", "ssid=Lab", "ssidLength=0"});
  EXPECT_EQ(b[17 + 3], 0xE9);  // U+00E9 is the byte 0xE9, no code page
  EXPECT_EQ(At32(b, 182), 0u);  // ssidLength as given, not derived
  const std::vector<uint8_t> full = Encode({"ssid=" + std::string(33, 's')});
  EXPECT_EQ(At32(full, 182), 33u);  // a full field without a NUL
  EXPECT_EQ(full[181], 's');
  // The 33 characters fill bytes 149 to 181, so the low byte of ssidLength follows at once. A
  // terminating NUL written too far would show here as 0.
  EXPECT_EQ(full[182], 33);
}

TEST(SimRequest, RefusedFields) {
  // The numeric cases lie just outside their field: 0x100000000 needs 33 bits and 256 more than
  // one byte. Hex data needs whole pairs of digits, and "0x01" is not taken as a prefixed number.
  // raw excludes the other fields in either order.
  const std::vector<std::vector<std::string>> cases = {
      {"colour=blue"},
      {"eapType=twenty"},
      {"eapType=0x100000000"},
      {"type=256"},
      {"connData=012"},
      {"connData=zz"},
      {"connData=0x01"},
      {"connectionName=" + std::string(133, 'n')},
      {"ssid=\xE2\x82\xAC"},  // U+20AC does not fit a byte
      {"connData=00", "raw=ff"},
      {"raw=ff", "type=2"},
      {"novalue"},
  };
  for (const std::vector<std::string>& fields : cases) {
    SimRequest request;
    SimRequestInit(&request);
    std::string error;
    int ok = 1;
    // The && stops setting fields after the first refusal, so a later field can't succeed and hide
    // it.
    for (const std::string& field : fields) ok = ok && SimRequestSetField(&request, field, &error);
    EXPECT_FALSE(ok) << fields.back();
    EXPECT_FALSE(error.empty()) << fields.back();
  }
  SimRequest request;
  SimRequestInit(&request);
  std::string error;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(SimRequestSetField(&request, "connDataOffset=70000", &error));
  ASSERT_TRUE(SimRequestSetField(&request, "connData=00", &error));
  // Both fields are acceptable on their own, and only encoding puts the byte at 214 + 70000, so
  // this refusal can't come from SimRequestSetField.
  EXPECT_FALSE(SimEncodeRequest(&request, &bytes, &error));  // block far out of reach
}

// A '+' joins requests into one send step. Raw bytes count as a request of their own but get no
// header, so the sizes are 215, 216 and 2.
TEST(SimRequest, BatchOfSeveralRequestsAndRawBytes) {
  std::vector<SimStep> steps;
  std::string error;
  ASSERT_TRUE(SimParseSteps({"send", "type=1", "connData=00", "+", "type=2", "uiData=0102", "+", "raw=ff00"},
                            &steps, &error)) << error;
  ASSERT_EQ(steps.size(), 1u);
  const std::vector<uint8_t>& b = steps[0].bytes;
  EXPECT_EQ(steps[0].requestCount, 3u);
  ASSERT_EQ(b.size(), 215u + 216u + 2u);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[215], 2);  // the second request begins totalLength bytes after the first
  // The two 216s are unrelated: the offset is 215 + 1, the second request's totalLength field, and
  // the value is its length, 214 + 2.
  EXPECT_EQ(At32(b, 216), 216u);
  EXPECT_EQ(b[431], 0xFF);
  EXPECT_EQ(b[432], 0x00);
}

TEST(SimRequest, RequestFileOneRequestPerLine) {
  std::vector<uint8_t> bytes;
  uint32_t count = 0;
  std::string error;
  // The text holds a comment, an empty line, a CRLF ending and an indented line; just the two
  // request lines may count. The result is 214 bytes of header followed by 2 raw bytes.
  ASSERT_TRUE(SimEncodeRequestText("# two requests\n\ntype=1 connectionName=\"Office LAN\"\r\n  raw=0102\n",
                                   &bytes, &count, &error)) << error;
  EXPECT_EQ(count, 2u);
  ASSERT_EQ(bytes.size(), 216u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[17])), "Office LAN");
  EXPECT_EQ(bytes[214], 0x01);
  EXPECT_FALSE(SimEncodeRequestText("type=1\nbogus=1\n", &bytes, &count, &error));
  // The message must name the line in the file, counted from 1, and not merely the bad field.
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
}

}  // namespace
