// The client library's reply parser: the protocol's worked examples written out by hand, a
// table of malformed replies, the check against the request sent, and the property that ties
// the library to the program: every reply the program's reply builders make parses, with the
// fields that went in. Then the identity copied into a wchar_t buffer, and the texts of every
// code (an out-of-range code is an int like any other: no undefined behaviour).
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "channel/reply_builder.h"
#include "client_example.h"
#include "veskel_client.h"

namespace {

// Example 2: identity reply, 100 bytes of user data (a0..af repeated), identity "abc".
std::vector<uint8_t> IdentityExample() {
  std::vector<uint8_t> bytes = ExampleHeader(1, 320);
  Put32(&bytes, 190, 40);   // connDataSize echoed, no block behind it
  Put32(&bytes, 198, 100);  // userDataSize
  Put32(&bytes, 206, 3);    // uiDataSize: the identity's units
  Put32(&bytes, 210, 100);  // uiDataOffset: where the identity starts
  for (int i = 0; i < 100; ++i) bytes.push_back(static_cast<uint8_t>(0xA0 + i % 16));
  const uint8_t abc[] = {'a', 0, 'b', 0, 'c', 0};
  bytes.insert(bytes.end(), abc, abc + sizeof abc);
  return bytes;
}

// Example 3: interactive-UI reply with 24 bytes d0..e7.
std::vector<uint8_t> InteractiveExample() {
  std::vector<uint8_t> bytes = ExampleHeader(2, 238);
  Put32(&bytes, 206, 24);
  for (int i = 0; i < 24; ++i) bytes.push_back(static_cast<uint8_t>(0xD0 + i));
  return bytes;
}

// Example 1: failure reply; uiDataSize 50 echoed with no block behind it.
std::vector<uint8_t> FailureExample() {
  std::vector<uint8_t> bytes = ExampleHeader(0, 214);
  Put32(&bytes, 206, 50);
  return bytes;
}

TEST(ClientReply, WorkedExamples) {
  VcReply reply;
  std::vector<uint8_t> bytes = IdentityExample();
  ASSERT_EQ(VcParseReply(bytes.data(), bytes.size(), &reply), VC_OK);
  EXPECT_EQ(reply.kind, VC_REPLY_IDENTITY);
  EXPECT_EQ(reply.userDataSize, 100u);
  EXPECT_EQ(reply.userData, bytes.data() + 214);
  EXPECT_EQ(reply.identityLength, 3u);
  EXPECT_EQ(memcmp(reply.identity, "a\0b\0c\0", 6), 0);
  EXPECT_EQ(reply.header.opaqueA, 0x11223344u);
  EXPECT_EQ(reply.header.eapType, 25u);
  EXPECT_EQ(reply.header.opaqueB, 0x55667788u);
  EXPECT_STREQ(reply.header.connectionName, "Office");
  EXPECT_STREQ(reply.header.ssid, "Lab");
  EXPECT_EQ(reply.header.connDataSize, 40u);

  bytes = InteractiveExample();
  ASSERT_EQ(VcParseReply(bytes.data(), bytes.size(), &reply), VC_OK);
  EXPECT_EQ(reply.kind, VC_REPLY_INTERACTIVE_UI);
  EXPECT_EQ(reply.uiDataSize, 24u);
  EXPECT_EQ(reply.uiData, bytes.data() + 214);

  bytes = FailureExample();
  ASSERT_EQ(VcParseReply(bytes.data(), bytes.size(), &reply), VC_OK);
  EXPECT_EQ(reply.kind, VC_REPLY_FAILURE);
  EXPECT_EQ(reply.header.uiDataSize, 50u);
}

TEST(ClientReply, EchoedPairsAreNotRejected) {
  // Pairs a form does not carry describe nothing, even pointing far outside the reply.
  VcReply reply;
  std::vector<uint8_t> failure = FailureExample();
  for (size_t at = 190; at < 214; at += 4) Put32(&failure, at, 0xFFFFFFF0);
  EXPECT_EQ(VcParseReply(failure.data(), failure.size(), &reply), VC_OK);
  std::vector<uint8_t> identity = IdentityExample();
  Put32(&identity, 190, 0xFFFFFFF0);
  Put32(&identity, 194, 0xFFFFFFF0);
  EXPECT_EQ(VcParseReply(identity.data(), identity.size(), &reply), VC_OK);
  std::vector<uint8_t> interactive = InteractiveExample();
  for (size_t at = 190; at < 206; at += 4) Put32(&interactive, at, 0xFFFFFFF0);
  EXPECT_EQ(VcParseReply(interactive.data(), interactive.size(), &reply), VC_OK);
  // An empty identity keeps the request's uiDataSize; no user data keeps its userDataSize.
  std::vector<uint8_t> empty = ExampleHeader(1, 214);
  Put32(&empty, 198, 0x12345678);
  Put32(&empty, 206, 0x9ABCDEF0);
  ASSERT_EQ(VcParseReply(empty.data(), empty.size(), &reply), VC_OK);
  EXPECT_EQ(reply.userDataSize, 0u);
  EXPECT_EQ(reply.identityLength, 0u);
}

TEST(ClientReply, MalformedReplies) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    size_t count;  // bytes given to the parser (0: all)
    int malformed;
  };
  std::vector<Case> cases;
  auto with32 = [](std::vector<uint8_t> bytes, size_t at, uint32_t value) {
    Put32(&bytes, at, value);
    return bytes;
  };
  const std::vector<uint8_t> identity = IdentityExample();
  const std::vector<uint8_t> interactive = InteractiveExample();
  const std::vector<uint8_t> failure = FailureExample();
  std::vector<uint8_t> unknown = failure;
  unknown[0] = 3;
  std::vector<uint8_t> odd = with32(identity, 1, 319);
  odd.pop_back();
  std::vector<uint8_t> big(4097, 0);
  Put32(&big, 1, 4097);
  std::vector<uint8_t> longFailure = with32(failure, 1, 215);
  longFailure.push_back(0);
  cases.push_back({"header cut short", failure, 213, VC_MALFORMED_SHORT_HEADER});
  cases.push_back({"no bytes", failure, 0, VC_MALFORMED_SHORT_HEADER});
  cases.push_back({"over 4096 bytes", big, 0, VC_MALFORMED_TOO_LONG});
  cases.push_back({"totalLength shorter than received", with32(interactive, 1, 237), 0, VC_MALFORMED_LENGTH_MISMATCH});
  cases.push_back({"totalLength longer than received", with32(interactive, 1, 239), 0, VC_MALFORMED_LENGTH_MISMATCH});
  cases.push_back({"reply cut short", interactive, 237, VC_MALFORMED_LENGTH_MISMATCH});
  cases.push_back({"unknown type", unknown, 0, VC_MALFORMED_UNKNOWN_TYPE});
  cases.push_back({"failure with data", longFailure, 0, VC_MALFORMED_FAILURE_WITH_DATA});
  cases.push_back({"identity of odd byte count", odd, 0, VC_MALFORMED_IDENTITY_ODD});
  cases.push_back({"user data past the end", with32(identity, 210, 107), 0, VC_MALFORMED_USER_DATA_OUTSIDE});
  // 106 - 0xFFFFFFFC wraps to 110 in 32 bits, an even count that would pass.
  cases.push_back({"user data length that wraps", with32(identity, 210, 0xFFFFFFFC), 0, VC_MALFORMED_USER_DATA_OUTSIDE});
  cases.push_back({"all user data, empty identity: well-formed", with32(with32(identity, 210, 106), 198, 106), 0,
                   VC_MALFORMED_NONE});
  cases.push_back({"userDataOffset not 0", with32(identity, 202, 4), 0, VC_MALFORMED_USER_DATA_OFFSET});
  cases.push_back({"userDataSize disagrees", with32(identity, 198, 99), 0, VC_MALFORMED_USER_DATA_SIZE});
  cases.push_back({"uiDataSize disagrees with the identity", with32(identity, 206, 4), 0, VC_MALFORMED_IDENTITY_SIZE});
  cases.push_back({"output not at offset 0", with32(interactive, 210, 1), 0, VC_MALFORMED_UI_DATA_OFFSET});
  // 0xFFFFFFFF + 25 wraps to 24 in 32 bits: the block would seem to end at the reply's end.
  cases.push_back({"output offset that wraps", with32(with32(interactive, 210, 0xFFFFFFFF), 206, 25), 0,
                   VC_MALFORMED_UI_DATA_OFFSET});
  cases.push_back({"output block past the end", with32(interactive, 206, 25), 0, VC_MALFORMED_UI_DATA_SIZE});
  cases.push_back({"output block short of the end", with32(interactive, 206, 23), 0, VC_MALFORMED_UI_DATA_SIZE});
  for (const Case& c : cases) {
    const size_t count = c.count == 0 && c.malformed != VC_MALFORMED_SHORT_HEADER ? c.bytes.size() : c.count;
    VcReply reply;
    const VcResult result = VcParseReply(c.bytes.data(), count, &reply);
    EXPECT_EQ(reply.malformed, c.malformed) << c.what << ": " << VcMalformedText(reply.malformed);
    if (c.malformed == VC_MALFORMED_NONE) {
      EXPECT_EQ(result, VC_OK) << c.what;
      continue;
    }
    EXPECT_EQ(result, VC_ERROR_MALFORMED_REPLY) << c.what;
    EXPECT_EQ(reply.kind, VC_REPLY_MALFORMED) << c.what;
    EXPECT_TRUE(reply.userData == nullptr && reply.identity == nullptr && reply.uiData == nullptr) << c.what;
    EXPECT_EQ(reply.haveHeader, count >= 214 ? 1 : 0) << c.what;
  }
}

TEST(ClientReply, CheckedAgainstTheRequestSent) {
  std::vector<uint8_t> identityRequest = ExampleHeader(1, 254);
  identityRequest.resize(254, 0);
  std::vector<uint8_t> uiRequest = ExampleHeader(2, 264);
  uiRequest.resize(264, 0);
  const std::vector<uint8_t> identity = IdentityExample();
  const std::vector<uint8_t> interactive = InteractiveExample();
  const std::vector<uint8_t> failure = FailureExample();
  VcReply reply;
  ASSERT_EQ(VcParseReply(identity.data(), identity.size(), &reply), VC_OK);
  EXPECT_EQ(VcCheckReplyAnswers(&reply, identityRequest.data(), identityRequest.size()), VC_OK);
  EXPECT_EQ(VcCheckReplyAnswers(&reply, uiRequest.data(), uiRequest.size()), VC_ERROR_OTHER_ROAD);
  ASSERT_EQ(VcParseReply(interactive.data(), interactive.size(), &reply), VC_OK);
  EXPECT_EQ(VcCheckReplyAnswers(&reply, uiRequest.data(), uiRequest.size()), VC_OK);
  EXPECT_EQ(VcCheckReplyAnswers(&reply, identityRequest.data(), identityRequest.size()), VC_ERROR_OTHER_ROAD);
  ASSERT_EQ(VcParseReply(failure.data(), failure.size(), &reply), VC_OK);
  EXPECT_EQ(VcCheckReplyAnswers(&reply, identityRequest.data(), identityRequest.size()), VC_OK);
  EXPECT_EQ(VcCheckReplyAnswers(&reply, uiRequest.data(), uiRequest.size()), VC_OK);
  std::vector<uint8_t> other = identityRequest;
  Put32(&other, 5, 0x11223345);
  EXPECT_EQ(VcCheckReplyAnswers(&reply, other.data(), other.size()), VC_ERROR_NOT_ECHOED);
  other = identityRequest;
  Put32(&other, 13, 0);
  EXPECT_EQ(VcCheckReplyAnswers(&reply, other.data(), other.size()), VC_ERROR_NOT_ECHOED);
  EXPECT_EQ(VcCheckReplyAnswers(&reply, identityRequest.data(), 213), VC_ERROR_ARGUMENT);
}

// The request header the builders start from: every byte from a simple generator, so the
// echoed pairs hold arbitrary values; msgType the road's.
std::vector<uint8_t> ArbitraryRequest(uint8_t msgType, uint32_t seed) {
  std::vector<uint8_t> header(HEADER_SIZE);
  for (uint8_t& byte : header) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(seed >> 16);
  }
  header[0] = msgType;
  return header;
}

TEST(ClientReply, EveryReplyTheProgramBuildsParses) {
  std::vector<uint8_t> block(REPLY_DATA_ROOM);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7 + 3);
  const uint32_t sizes[] = {0, 1, 2, 3, 100, 1940, 1941, 3880, 3881, 3882};
  uint8_t out[PIPE_BUFFER_SIZE];
  uint32_t length = 0;
  VcReply reply;
  int checked = 0;
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    const std::vector<uint8_t> uiRequest = ArbitraryRequest(REQUEST_INTERACTIVE_UI, seed);
    const RequestHeader* ui = reinterpret_cast<const RequestHeader*>(uiRequest.data());
    ASSERT_TRUE(BuildFailureReply(ui, out, &length));
    ASSERT_EQ(VcParseReply(out, length, &reply), VC_OK) << VcMalformedText(reply.malformed);
    EXPECT_EQ(reply.kind, VC_REPLY_FAILURE);
    EXPECT_EQ(VcCheckReplyAnswers(&reply, uiRequest.data(), uiRequest.size()), VC_OK);
    for (uint32_t d : sizes) {
      ASSERT_TRUE(BuildInteractiveUiReply(ui, block.data(), d, out, &length));
      ASSERT_EQ(VcParseReply(out, length, &reply), VC_OK) << d << ": " << VcMalformedText(reply.malformed);
      EXPECT_EQ(reply.kind, VC_REPLY_INTERACTIVE_UI);
      ASSERT_EQ(reply.uiDataSize, d);
      EXPECT_EQ(memcmp(reply.uiData, block.data(), d), 0) << d;
      EXPECT_EQ(VcCheckReplyAnswers(&reply, uiRequest.data(), uiRequest.size()), VC_OK);
      ++checked;
    }
    const std::vector<uint8_t> idRequest = ArbitraryRequest(REQUEST_IDENTITY, seed + 100);
    const RequestHeader* id = reinterpret_cast<const RequestHeader*>(idRequest.data());
    for (uint32_t u : sizes) {
      for (uint32_t units : sizes) {
        std::vector<uint16_t> identity(units + 1);
        for (uint32_t i = 0; i < units; ++i) identity[i] = static_cast<uint16_t>(0x00E9 + 257 * i);
        if (!BuildIdentityReply(id, block.data(), u, identity.data(), units, out, &length)) {
          EXPECT_GT(u + 2ull * units, REPLY_DATA_ROOM);
          continue;
        }
        ASSERT_EQ(VcParseReply(out, length, &reply), VC_OK) << u << "/" << units << ": "
                                                             << VcMalformedText(reply.malformed);
        EXPECT_EQ(reply.kind, VC_REPLY_IDENTITY);
        ASSERT_EQ(reply.userDataSize, u);
        EXPECT_EQ(memcmp(reply.userData, block.data(), u), 0);
        ASSERT_EQ(reply.identityLength, units);
        for (uint32_t i = 0; i < units; ++i) {
          ASSERT_EQ(reply.identity[2 * i] | reply.identity[2 * i + 1] << 8, identity[i]) << i;
        }
        EXPECT_EQ(VcCheckReplyAnswers(&reply, idRequest.data(), idRequest.size()), VC_OK);
        ++checked;
      }
    }
  }
  // 4 requests, each with 10 interactive-UI replies and the 43 identity pairs that fit 3882 bytes.
  EXPECT_EQ(checked, 4 * (10 + 43));
}

// An identity reply with 3 bytes of user data, so that the identity's units start at an odd
// address: "é€a" (U+00E9, U+20AC, 'a'), little-endian.
std::vector<uint8_t> OddIdentityReply(const std::vector<uint8_t>& units) {
  std::vector<uint8_t> bytes = ExampleHeader(1, static_cast<uint32_t>(214 + 3 + units.size()));
  Put32(&bytes, 198, 3);
  Put32(&bytes, 206, static_cast<uint32_t>(units.size() / 2));
  Put32(&bytes, 210, 3);
  bytes.insert(bytes.end(), {0x01, 0x02, 0x03});
  bytes.insert(bytes.end(), units.begin(), units.end());
  return bytes;
}

TEST(ClientReply, IdentityCopiedIntoAWideBuffer) {
  const std::vector<uint8_t> three = {0xE9, 0x00, 0xAC, 0x20, 'a', 0x00};
  struct Case {
    std::vector<uint8_t> units;
    size_t outUnits;
    VcResult expected;
    std::wstring text;  // what the buffer holds after the call
  };
  const Case cases[] = {
      {three, 4, VC_OK, L"\u00E9\u20ACa"},
      {three, 100, VC_OK, L"\u00E9\u20ACa"},
      {three, 3, VC_ERROR_IDENTITY_TOO_LONG, L""},  // no room for the NUL: refused, left empty
      {three, 1, VC_ERROR_IDENTITY_TOO_LONG, L""},
      {{}, 1, VC_OK, L""},  // an empty identity
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case #" << (&c - cases));
    const std::vector<uint8_t> bytes = OddIdentityReply(c.units);
    VcReply reply;
    ASSERT_EQ(VcParseReply(bytes.data(), bytes.size(), &reply), VC_OK) << VcMalformedText(reply.malformed);
    std::vector<wchar_t> out(c.outUnits + 1, L'#');  // one unit more, which must stay untouched
    EXPECT_EQ(VcCopyIdentity(&reply, out.data(), c.outUnits), c.expected);
    EXPECT_EQ(std::wstring(out.data()), c.text);
    EXPECT_EQ(out[c.outUnits], L'#');
  }
  const std::vector<uint8_t> bytes = OddIdentityReply(three);
  VcReply reply;
  ASSERT_EQ(VcParseReply(bytes.data(), bytes.size(), &reply), VC_OK);
  wchar_t out[8] = {L'#'};
  EXPECT_EQ(VcCopyIdentity(&reply, out, 0), VC_ERROR_IDENTITY_TOO_LONG);
  EXPECT_EQ(out[0], L'#');  // no room at all: nothing written
  EXPECT_EQ(VcCopyIdentity(nullptr, out, 8), VC_ERROR_ARGUMENT);
  EXPECT_EQ(VcCopyIdentity(&reply, nullptr, 8), VC_ERROR_ARGUMENT);
  const std::vector<uint8_t> failure = FailureExample();
  ASSERT_EQ(VcParseReply(failure.data(), failure.size(), &reply), VC_OK);
  EXPECT_EQ(VcCopyIdentity(&reply, out, 8), VC_ERROR_ARGUMENT);  // no identity in a failure reply
}

TEST(ClientText, EveryCodeHasATextAndAnyOtherIntIsUnknown) {
  struct Range {
    const char* (*text)(int);
    int last;  // the highest code of its enum
    const char* unknown;
  };
  const Range ranges[] = {{VcResultText, VC_ERROR_PIPE_TAKEN, "unknown result"},
                          {VcMalformedText, VC_MALFORMED_UI_DATA_SIZE, "unknown reason"}};
  for (const Range& r : ranges) {
    SCOPED_TRACE(testing::Message() << "range #" << (&r - ranges));
    std::set<std::string> texts;
    for (int code = 0; code <= r.last; ++code) {
      ASSERT_NE(r.text(code), nullptr);
      EXPECT_STRNE(r.text(code), r.unknown) << code;
      texts.insert(r.text(code));
    }
    EXPECT_EQ(texts.size(), static_cast<size_t>(r.last + 1));  // no two codes share a text
    for (int code : {-1, r.last + 1, 1000, INT_MIN, INT_MAX}) EXPECT_STREQ(r.text(code), r.unknown) << code;
  }
}

}  // namespace
