// The wire format: header layout, little-endian access, the block-bounds rule and the three
// reply forms. Expected bytes are written out from the format by hand, never by the code.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "channel/message_format.h"
#include "channel/reply_builder.h"

namespace {

// A request header with every field set to a recognisable value, as raw wire bytes.
std::vector<uint8_t> SampleHeader(uint8_t msgType) {
  // Starts from zeros, which also end the two texts copied in below without their NUL.
  std::vector<uint8_t> h(HEADER_SIZE, 0);
  auto put32 = [&h](size_t at, uint32_t v) {
    h[at] = v & 0xFF; h[at + 1] = (v >> 8) & 0xFF; h[at + 2] = (v >> 16) & 0xFF; h[at + 3] = v >> 24;
  };
  h[0] = msgType;
  // 214 bytes of header and the 40 bytes of connection data announced below; the block itself is
  // not part of the vector.
  put32(1, 254);          // totalLength
  put32(5, 0xA1A2A3A4);   // opaqueA
  put32(9, 25);           // eapType
  put32(13, 0xB1B2B3B4);  // opaqueB
  memcpy(&h[17], "Office LAN", 10);
  memcpy(&h[149], "corp-wifi", 9);
  put32(182, 9);           // ssidLength
  put32(186, 0x00000004);  // eapFlags
  put32(190, 40);          // connDataSize
  put32(194, 0);           // connDataOffset
  // This pair and uiDataOffset hold values no reply would compute, so a test can tell an echoed
  // field from a rewritten one.
  put32(198, 0x11111111);  // userDataSize
  put32(202, 0x22222222);  // userDataOffset
  put32(206, 50);          // uiDataSize
  put32(210, 0x33333333);  // uiDataOffset
  return h;
}

// Reads the bytes without GetLe32, so that a mistake there cannot hide one in the builders. The
// top byte is widened before its shift because a byte of 0x80 or more shifted by 24 does not fit a
// signed int.
uint32_t At32(const uint8_t* bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// A view, not a copy: the vector must outlive the pointer, keep its storage and hold at least a
// whole header.
const RequestHeader* AsHeader(const std::vector<uint8_t>& bytes) {
  return reinterpret_cast<const RequestHeader*>(bytes.data());
}

TEST(MessageFormat, FieldsReadLittleEndianAtTheirOffsets) {
  std::vector<uint8_t> bytes = SampleHeader(REQUEST_IDENTITY);
  const RequestHeader* h = AsHeader(bytes);
  EXPECT_EQ(h->msgType, 1);
  EXPECT_EQ(GetLe32(h->totalLength), 254u);
  EXPECT_EQ(GetLe32(h->opaqueA), 0xA1A2A3A4u);
  EXPECT_EQ(GetLe32(h->eapType), 25u);
  EXPECT_EQ(GetLe32(h->ssidLength), 9u);
  EXPECT_EQ(GetLe32(h->connDataSize), 40u);
  EXPECT_EQ(GetLe32(h->uiDataSize), 50u);
  EXPECT_STREQ(h->connectionName, "Office LAN");

  uint8_t raw[4];
  // Four different bytes, so that a swapped order cannot pass: the low byte 0x04 comes first.
  StoreLe32(raw, 0x01020304);
  EXPECT_EQ(raw[0], 0x04);
  EXPECT_EQ(raw[3], 0x01);
}

// The numbers a block check depends on. requestStart is the request's place in the buffer, which
// matters only for the buffer's end.
struct BlockCase {
  const char* what;
  uint32_t requestStart, totalLength, offset, size;
  int inside;
};

TEST(MessageFormat, BlockMustLieInsideRequestAndBuffer) {
  // The plain cases add up 214 + offset + size: 214 + 16 + 40 = 270. The wrapping ones would look
  // small in 32 bits, as 0xFFFFFFF0 + 0x20 gives 0x10 and 0x80000000 twice gives 0. Request and
  // buffer are separate limits: 214 + 3786 = 4000 fits the request, but starting at 254 it would
  // end at 4254, past 4096.
  const BlockCase cases[] = {
      {"block right behind the header", 0, 254, 0, 40, 1},
      {"offset counts after the header", 0, 270, 16, 40, 1},
      {"one byte past totalLength", 0, 269, 16, 40, 0},
      {"size 0 is no block, whatever the offset", 0, 214, 0xFFFFFFFF, 0, 1},
      {"offset that would wrap to 0", 0, 4096, 0xFFFFFFF0, 0x20, 0},
      {"size that would wrap", 0, 4096, 8, 0xFFFFFFF8, 0},
      {"offset and size both huge", 0, 4096, 0x80000000, 0x80000000, 0},
      {"whole buffer used", 0, 4096, 0, 3882, 1},
      {"inside the request but past the buffer", 254, 4000, 0, 3786, 0},
      {"second request ending at the buffer end", 254, 3842, 0, 3628, 1},
  };
  for (const BlockCase& c : cases) {
    EXPECT_EQ(BlockInsideRequest(c.requestStart, c.totalLength, c.offset, c.size), c.inside) << c.what;
  }
}

TEST(ReplyBuilder, FailureReplyEchoesEverythingButTypeAndLength) {
  std::vector<uint8_t> request = SampleHeader(REQUEST_INTERACTIVE_UI);
  // The 0xEE fill makes any byte written past the reply visible.
  std::vector<uint8_t> out(PIPE_BUFFER_SIZE, 0xEE);
  uint32_t length = 0;
  ASSERT_EQ(BuildFailureReply(AsHeader(request), out.data(), &length), 1);
  EXPECT_EQ(length, 214u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(At32(out.data(), 1), 214u);
  EXPECT_EQ(At32(out.data(), 206), 50u) << "uiDataSize stays although no block follows";
  // Bytes 0 to 4 are type and length; all 209 after them must match the request.
  EXPECT_EQ(0, memcmp(out.data() + 5, request.data() + 5, HEADER_SIZE - 5));
  EXPECT_EQ(out[214], 0xEE) << "the scratch area past the reply is left as it was";
}

TEST(ReplyBuilder, IdentityReplyOfTheWorkedExample) {
  std::vector<uint8_t> request = SampleHeader(REQUEST_IDENTITY);
  std::vector<uint8_t> userData(100);
  for (size_t i = 0; i < userData.size(); ++i) userData[i] = static_cast<uint8_t>(i + 1);
  const uint16_t identity[] = {'a', 'b', 'c'};
  std::vector<uint8_t> out(PIPE_BUFFER_SIZE, 0xEE);
  uint32_t length = 0;
  // 214 + 100 + 3 * 2 = 320: user data comes first, then the identity at two bytes a character.
  ASSERT_EQ(BuildIdentityReply(AsHeader(request), userData.data(), 100, identity, 3, out.data(), &length), 1);

  EXPECT_EQ(length, 320u);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(At32(out.data(), 1), 320u);
  EXPECT_EQ(At32(out.data(), 198), 100u);  // userDataSize
  EXPECT_EQ(At32(out.data(), 202), 0u);    // userDataOffset
  EXPECT_EQ(At32(out.data(), 206), 3u);    // uiDataSize: characters, not bytes
  // Offsets are in bytes after the header, so the identity begins at 214 + 100 = 314 in the
  // message.
  EXPECT_EQ(At32(out.data(), 210), 100u);  // uiDataOffset
  EXPECT_EQ(At32(out.data(), 190), 40u) << "connection data pair is echoed";
  EXPECT_EQ(0, memcmp(out.data() + 214, userData.data(), 100));
  // Each 16-bit character goes out low byte first.
  const uint8_t abc[] = {'a', 0, 'b', 0, 'c', 0};
  EXPECT_EQ(0, memcmp(out.data() + 314, abc, sizeof abc));
  EXPECT_EQ(out[320], 0xEE) << "the byte past the reply is left as it was";
}

TEST(ReplyBuilder, IdentityReplyWithoutIdentityOrUserDataKeepsRequestSizes) {
  std::vector<uint8_t> request = SampleHeader(REQUEST_IDENTITY);
  const uint8_t userData[7] = {9, 8, 7, 6, 5, 4, 3};
  std::vector<uint8_t> out(PIPE_BUFFER_SIZE);
  uint32_t length = 0;

  // An empty part leaves its size as the request had it, but its offset is still written:
  // uiDataOffset becomes 7, the end of the user data, in place of 0x33333333. The length, 214 + 7
  // = 221, counts only what was appended.
  ASSERT_EQ(BuildIdentityReply(AsHeader(request), userData, 7, nullptr, 0, out.data(), &length), 1);
  EXPECT_EQ(length, 221u);
  EXPECT_EQ(At32(out.data(), 206), 50u) << "empty identity keeps the request's uiDataSize";
  EXPECT_EQ(At32(out.data(), 210), 7u);

  const uint16_t x[] = {'x'};
  // The mirror case: userDataSize is echoed, userDataOffset is rewritten to 0, and the identity
  // moves up to directly behind the header.
  ASSERT_EQ(BuildIdentityReply(AsHeader(request), nullptr, 0, x, 1, out.data(), &length), 1);
  EXPECT_EQ(length, 216u);
  EXPECT_EQ(At32(out.data(), 198), 0x11111111u) << "no user data keeps the request's userDataSize";
  EXPECT_EQ(At32(out.data(), 202), 0u);
  EXPECT_EQ(At32(out.data(), 210), 0u);
  EXPECT_EQ(out[214], 'x');
}

// Sizes for one identity reply; identityLength counts characters, so it weighs double in the
// total.
struct LimitCase {
  const char* what;
  uint32_t userDataSize, identityLength;
  int built;
};

TEST(ReplyBuilder, IdentityReplyLimit) {
  // 214 + 3880 + 2 = 4096 is full, and one more character makes 4098. Doubling 0x80000000 in 32
  // bits gives 0, and 0xFFFFFFFF doubled plus 2 gives 0 as well, so a sum taken in 32 bits would
  // accept both.
  const LimitCase cases[] = {
      {"3880 bytes and one character fill 4096", 3880, 1, 1},
      {"3880 bytes and two characters are too many", 3880, 2, 0},
      {"3882 bytes of user data alone", 3882, 0, 1},
      {"identity length that would wrap when doubled", 0, 0x80000000u, 0},
      {"identity length that would wrap the sum", 2, 0xFFFFFFFFu, 0},
  };
  std::vector<uint8_t> request = SampleHeader(REQUEST_IDENTITY);
  std::vector<uint8_t> userData(3882, 0x5A);
  // Holds only two characters although some cases claim billions, so a length must be refused
  // before any text is read.
  std::vector<uint16_t> identity(2, 'z');
  for (const LimitCase& c : cases) {
    std::vector<uint8_t> out(PIPE_BUFFER_SIZE, 0xEE);
    // A value no reply can have, as the shortest is 214.
    uint32_t length = 77;
    const int built = BuildIdentityReply(AsHeader(request), userData.data(), c.userDataSize, identity.data(),
                                         c.identityLength, out.data(), &length);
    EXPECT_EQ(built, c.built) << c.what;
    if (built) {
      EXPECT_EQ(length, 214 + c.userDataSize + 2 * c.identityLength) << c.what;
      EXPECT_EQ(At32(out.data(), 1), length) << c.what;
    } else {
      EXPECT_EQ(length, 77u) << c.what << ": nothing touched";
      EXPECT_EQ(out[0], 0xEE) << c.what << ": nothing built";
    }
  }
}

TEST(ReplyBuilder, InteractiveUiReplyAndItsLimit) {
  std::vector<uint8_t> request = SampleHeader(REQUEST_INTERACTIVE_UI);
  // One byte more than fits, so the same vector serves the largest reply and the refused one.
  std::vector<uint8_t> dialog(3883, 0x6B);
  std::vector<uint8_t> out(PIPE_BUFFER_SIZE, 0xEE);
  uint32_t length = 0;

  ASSERT_EQ(BuildInteractiveUiReply(AsHeader(request), dialog.data(), 3882, out.data(), &length), 1);
  EXPECT_EQ(length, 4096u);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(At32(out.data(), 1), 4096u);
  EXPECT_EQ(At32(out.data(), 206), 3882u);
  EXPECT_EQ(At32(out.data(), 210), 0u);
  EXPECT_EQ(At32(out.data(), 198), 0x11111111u) << "user data pair is echoed";
  // The last byte of the buffer comes from the dialog data: the block was copied to its end.
  EXPECT_EQ(out[4095], 0x6B);

  // Filled again because the reply just built would otherwise hide whether the refused call wrote
  // anything.
  out.assign(PIPE_BUFFER_SIZE, 0xEE);
  EXPECT_EQ(BuildInteractiveUiReply(AsHeader(request), dialog.data(), 3883, out.data(), &length), 0);
  EXPECT_EQ(out[0], 0xEE);

  // A null block is accepted with size 0 and gives a bare header.
  ASSERT_EQ(BuildInteractiveUiReply(AsHeader(request), nullptr, 0, out.data(), &length), 1);
  EXPECT_EQ(length, 214u);
  EXPECT_EQ(At32(out.data(), 206), 50u) << "no output keeps the request's uiDataSize";
}

}  // namespace
