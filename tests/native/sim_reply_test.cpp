// The service simulator's reply decoding: the machine-readable line for each reply form, the
// identity split at uiDataOffset whatever the echoed sizes say, a malformed reply shown whole,
// the human block and the FIELD=VALUE checks.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "channel/reply_builder.h"
#include "sim_reply.h"

namespace {

// Builds a bare header that serves as the request handed to the reply builders and, in the later
// tests, as the start of a reply made by hand. Its sizes are deliberately those of a request:
// totalLength is 254, a 214-byte header plus 40 bytes of connection data, though no block follows.
// A test that decodes the result as a reply must therefore set totalLength first.
std::vector<uint8_t> Header(uint8_t msgType, uint32_t userDataSize) {
  std::vector<uint8_t> h(HEADER_SIZE, 0);
  RequestHeader* header = reinterpret_cast<RequestHeader*>(h.data());
  header->msgType = msgType;
  SetLe32(&header->totalLength, 254);
  SetLe32(&header->opaqueA, 0xA1A2A3A4);
  SetLe32(&header->eapType, 25);
  memcpy(header->connectionName, "Office \"LAN\"", 12);
  memcpy(header->ssid, "corp\x01", 5);
  SetLe32(&header->ssidLength, 5);
  SetLe32(&header->connDataSize, 40);
  SetLe32(&header->userDataSize, userDataSize);
  SetLe32(&header->uiDataSize, 50);
  return h;
}

// EXPECT_TRUE doesn't stop the helper, so a failed decode still formats whatever is in reply and
// the test then fails twice.
std::string LineOf(const std::vector<uint8_t>& bytes) {
  SimReply reply;
  EXPECT_TRUE(SimDecodeReply(bytes.data(), bytes.size(), &reply));
  return SimFormatReplyLine(&reply);
}

// The part of the line that is the same for all three reply forms, since the builders echo these
// fields. connDataSize stays 40 although no reply carries connection data. The values also pin the
// escaping: a quote prints as \" and the byte 0x01 as \x01.
const char kHeaderText[] =
    " opaqueA=0xa1a2a3a4 eapType=25 opaqueB=0x00000000 connectionName=\"Office \\\"LAN\\\"\""
    " ssid=\"corp\\x01\" ssidLength=5 eapFlags=0x00000000 connDataSize=40 connDataOffset=0";

// Runs each builder's output through the decoder, so builder and decoder must agree on the layout.
// The three lines differ in kind, lengths and the two trailing size and offset pairs.
TEST(SimReply, LineForEachReplyForm) {
  uint8_t out[PIPE_BUFFER_SIZE];
  uint32_t length = 0;
  const std::vector<uint8_t> request = Header(REQUEST_INTERACTIVE_UI, 0);
  const RequestHeader* header = reinterpret_cast<const RequestHeader*>(request.data());

  // A failure reply is the header alone. uiDataSize still shows the request's 50, so a size field
  // by itself doesn't prove that data follows.
  ASSERT_TRUE(BuildFailureReply(header, out, &length));
  EXPECT_EQ(LineOf(std::vector<uint8_t>(out, out + length)),
            std::string("reply kind=failure bytes=214 msgType=0 totalLength=214") + kHeaderText +
                " userDataSize=0 userDataOffset=0 uiDataSize=50 uiDataOffset=0");

  const uint8_t dialog[] = {0xDE, 0xAD, 0x00};
  // Here the builder replaces uiDataSize with the real count, 3, and the total becomes 214 + 3 =
  // 217.
  ASSERT_TRUE(BuildInteractiveUiReply(header, dialog, 3, out, &length));
  EXPECT_EQ(LineOf(std::vector<uint8_t>(out, out + length)),
            std::string("reply kind=interactive bytes=217 msgType=2 totalLength=217") + kHeaderText +
                " userDataSize=0 userDataOffset=0 uiDataSize=3 uiDataOffset=0 uiData=dead00");

  const std::vector<uint8_t> identityRequest = Header(REQUEST_IDENTITY, 0);
  const uint8_t user[] = {1, 2, 3};
  const uint16_t identity[] = {'a', 0xE9, '"'};
  // uiDataSize counts UTF-16 units while uiDataOffset counts bytes: 3 bytes of user data put the
  // identity at offset 3, and its 3 units take 6 bytes, so the total is 214 + 3 + 6 = 223.
  ASSERT_TRUE(BuildIdentityReply(reinterpret_cast<const RequestHeader*>(identityRequest.data()), user, 3, identity, 3,
                                 out, &length));
  EXPECT_EQ(LineOf(std::vector<uint8_t>(out, out + length)),
            std::string("reply kind=identity bytes=223 msgType=1 totalLength=223") + kHeaderText +
                " userDataSize=3 userDataOffset=0 uiDataSize=3 uiDataOffset=3 userData=010203"
                " identity=\"a\\u00e9\\\"\" identityLength=3");
}

// Guards against a decoder that trusts userDataSize to find the identity. With 0x11111111 echoed
// there, such a split would land far outside the 220 bytes of this reply.
TEST(SimReply, IdentityIsSplitAtUiDataOffsetNotAtEchoedSizes) {
  // No user data: the reply keeps the request's userDataSize (here 0x11111111), the identity
  // starts right behind the header.
  uint8_t out[PIPE_BUFFER_SIZE];
  uint32_t length = 0;
  const std::vector<uint8_t> request = Header(REQUEST_IDENTITY, 0x11111111);
  const uint16_t identity[] = {'b', 'o', 'b'};
  ASSERT_TRUE(BuildIdentityReply(reinterpret_cast<const RequestHeader*>(request.data()), nullptr, 0, identity, 3, out,
                                 &length));
  SimReply reply;
  ASSERT_TRUE(SimDecodeReply(out, length, &reply));
  std::string error;
  // An empty expected value matches user data of no bytes, which shows that the field is present
  // but empty.
  EXPECT_TRUE(SimReplyMatches(&reply, "userData=", &error)) << error;
  EXPECT_TRUE(SimReplyMatches(&reply, "identity=bob", &error)) << error;
  EXPECT_TRUE(SimReplyMatches(&reply, "userDataSize=0x11111111", &error)) << error;
  // An odd byte count of identity data is malformed: shown whole, with the parser's reason.
  out[length] = 0x7F;
  // totalLength has to grow together with the extra byte, to 221. Otherwise the reply would also
  // disagree with its own length, and the odd identity would not be the sole fault under test.
  SetLe32(&reinterpret_cast<RequestHeader*>(out)->totalLength, length + 1);
  ASSERT_TRUE(SimDecodeReply(out, length + 1, &reply));
  const std::string line = SimFormatReplyLine(&reply);
  EXPECT_EQ(line.find("reply kind=malformed reason=\"identity of an odd byte count\" bytes=221 msgType=1"), 0u) << line;
  // The seven data bytes are "bob" as little-endian units, 62 00 6f 00 62 00, followed by the
  // stray 7f.
  EXPECT_NE(line.find("uiDataOffset=0 data=62006f0062007f"), std::string::npos) << line;
  EXPECT_EQ(line.find("identity="), std::string::npos) << line;
}

// The reply stays the same while the request or the byte count changes, so each result comes from
// that one difference.
TEST(SimReply, AnswerCheckedAgainstTheRequest) {
  uint8_t out[PIPE_BUFFER_SIZE];
  uint32_t length = 0;
  const std::vector<uint8_t> request = Header(REQUEST_INTERACTIVE_UI, 0);
  const RequestHeader* header = reinterpret_cast<const RequestHeader*>(request.data());
  const uint8_t dialog[] = {1, 2};
  ASSERT_TRUE(BuildInteractiveUiReply(header, dialog, 2, out, &length));
  std::vector<uint8_t> other = request;
  // Byte 0 is msgType; the rest of the header still matches, so only the kind of request differs.
  other[0] = REQUEST_IDENTITY;
  std::vector<uint8_t> tagged = request;
  // opaqueA begins at byte 5, after the one-byte msgType and the four-byte totalLength. Flipping
  // the lowest bit turns 0xA4 into 0xA5.
  tagged[5] ^= 1;  // opaqueA
  struct Case {
    const std::vector<uint8_t>* request;
    uint32_t count;
    const char* expected;
  };
  const Case cases[] = {
      {&request, length, "answers=ok"},
      {&other, length, "answers=other-road"},
      {&tagged, length, "answers=not-echoed"},
      {&request, length - 1, "answers=malformed"},
  };
  for (const Case& c : cases) {
    SimReply reply;
    // Decoding succeeds even for length - 1, because 215 bytes still hold a whole header. The
    // mismatch with the totalLength of 216 then surfaces as answers=malformed, not as a failed
    // decode.
    ASSERT_TRUE(SimDecodeReply(out, c.count, &reply));
    SimAddAnswerField(&reply, out, c.count, *c.request);
    std::string error;
    EXPECT_TRUE(SimReplyMatches(&reply, c.expected, &error)) << error;
  }
}

// Fewer bytes than a header make the decode itself fail, unlike a malformed reply, which decodes
// and can be printed.
TEST(SimReply, TooShortIsNoReply) {
  const std::vector<uint8_t> bytes(HEADER_SIZE - 1, 0);
  SimReply reply;
  EXPECT_FALSE(SimDecodeReply(bytes.data(), bytes.size(), &reply));
}

TEST(SimReply, HumanBlockHasOneFieldPerLineAndHexRows) {
  std::vector<uint8_t> bytes = Header(REQUEST_INTERACTIVE_UI, 0);
  RequestHeader* header = reinterpret_cast<RequestHeader*>(bytes.data());
  SetLe32(&header->totalLength, HEADER_SIZE + 20);
  SetLe32(&header->uiDataSize, 20);
  // The header must be filled in before this resize, which may move the vector's storage and leave
  // the header pointer dangling. Only the 20 new bytes become 0x5A, which gives one full row of 16
  // and a short row of 4.
  bytes.resize(HEADER_SIZE + 20, 0x5A);
  SimReply reply;
  ASSERT_TRUE(SimDecodeReply(bytes.data(), bytes.size(), &reply));
  const std::string human = SimFormatReplyHuman(&reply);
  EXPECT_NE(human.find("    totalLength           234\n"), std::string::npos) << human;
  EXPECT_NE(human.find("    uiData                20 bytes\n"
                       "        0000  5a 5a 5a 5a 5a 5a 5a 5a 5a 5a 5a 5a 5a 5a 5a 5a\n"
                       "        0010  5a 5a 5a 5a\n"),
            std::string::npos)
      << human;
}

TEST(SimReply, ExpectationChecks) {
  std::vector<uint8_t> bytes = Header(REPLY_FAILURE, 0);
  // Header() leaves 254 here, but only 214 bytes are passed, so the length must be corrected for
  // the reply to count as a failure and not as malformed.
  SetLe32(&reinterpret_cast<RequestHeader*>(bytes.data())->totalLength, HEADER_SIZE);
  SimReply reply;
  ASSERT_TRUE(SimDecodeReply(bytes.data(), bytes.size(), &reply));
  struct Case {
    const char* expectation;
    int matches;
  };
  // Numbers compare by value, so 2711790500 and 0xA1A2A3A4 both match. Text compares in its
  // escaped printed form and as a whole, so the prefix "Office" is refused. A field that this kind
  // of reply lacks, or a token without '=', is a mismatch too.
  const Case cases[] = {
      {"kind=failure", 1},       {"msgType=0", 1},           {"msgType=0x0", 1},
      {"opaqueA=2711790500", 1}, {"opaqueA=0xA1A2A3A4", 1}, {"uiDataSize=50", 1},
      {"ssid=corp\\x01", 1},     {"totalLength=254", 0},     {"kind=identity", 0},
      {"identity=abc", 0},       {"nonsense", 0},            {"connectionName=Office", 0},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(SimReplyMatches(&reply, c.expectation, &error), c.matches) << c.expectation;
    // The error text must be filled exactly when the check fails, as callers show it to explain
    // the mismatch.
    EXPECT_EQ(error.empty(), c.matches != 0) << c.expectation << ": " << error;
  }
}

}  // namespace
