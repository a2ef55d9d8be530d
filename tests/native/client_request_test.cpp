// The client library's request builders: the bytes of both requests written out by hand from
// the header table, and every refusal (text that would not fit with its NUL, sizes, buffers).
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "client_example.h"
#include "veskel_client.h"

// Checks the two request builders against bytes assembled separately, then probes their limits
// from both sides and their pointers with null. Sample owns the input and points its
// VcRequestFields at it; Expected lays out the matching message from the same size and fill value,
// so a block or field in the wrong place shows up as a difference. Refusals at the limits must
// also leave the caller's buffer and length alone. The function declared here has C linkage and
// takes the build and parse path from C code.
extern "C" int VcFromCBuildAndParse(uint8_t* out, size_t outSize, uint32_t* length);

namespace {

// The request of the protocol's worked examples, with eapFlags and its block.
std::vector<uint8_t> Expected(uint8_t msgType, size_t pairAt, uint32_t dataSize, uint8_t fill) {
  // The length covers header and block: 40 bytes of data give 214 + 40 = 254.
  std::vector<uint8_t> bytes = ExampleHeader(msgType, 214 + dataSize);
  Put32(&bytes, 186, 0x80000001);
  Put32(&bytes, pairAt, dataSize);  // its offset stays 0: the block follows the header
  for (uint32_t i = 0; i < dataSize; ++i) bytes.push_back(static_cast<uint8_t>(fill + i));
  return bytes;
}

// fields only borrows pointers into name, ssid and data. Code that reassigns one of these must set
// its pointer and length again, and a copied Sample would still point into the one it was copied
// from.
struct Sample {
  std::vector<uint8_t> data;
  std::string name = "Office";
  std::vector<uint8_t> ssid = {'L', 'a', 'b'};
  VcRequestFields fields;

  explicit Sample(uint32_t dataSize, uint8_t fill) : data(dataSize) {
    for (uint32_t i = 0; i < dataSize; ++i) data[i] = static_cast<uint8_t>(fill + i);
    fields = VcRequestFields();
    fields.opaqueA = 0x11223344;
    fields.eapType = VC_EAP_TYPE_PEAP;
    fields.opaqueB = 0x55667788;
    fields.connectionName = name.c_str();
    fields.ssid = ssid.data();
    fields.ssidLength = static_cast<uint32_t>(ssid.size());
    fields.eapFlags = 0x80000001;
    fields.data = data.data();
    fields.dataSize = dataSize;
  }
};

TEST(ClientRequest, BothRequestsByteForByte) {
  uint8_t out[VC_MESSAGE_MAX];
  uint32_t length = 0;
  Sample identity(40, 0xA0);
  ASSERT_EQ(VcBuildIdentityRequest(&identity.fields, out, sizeof out, &length), VC_OK);
  ASSERT_EQ(length, 254u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + length), Expected(1, 190, 40, 0xA0));

  Sample interactive(50, 0x10);
  ASSERT_EQ(VcBuildInteractiveUiRequest(&interactive.fields, out, sizeof out, &length), VC_OK);
  ASSERT_EQ(length, 264u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + length), Expected(2, 206, 50, 0x10));

  // No block and no texts: a bare header with totalLength 214.
  VcRequestFields bare = VcRequestFields();
  // The size passed is exactly one header, the smallest buffer that can take this request.
  ASSERT_EQ(VcBuildIdentityRequest(&bare, out, VC_HEADER_SIZE, &length), VC_OK);
  std::vector<uint8_t> expected(214, 0);
  expected[0] = 1;
  // 214 fits in the lowest byte of the length, so the three bytes after it stay 0.
  expected[1] = 214;
  EXPECT_EQ(std::vector<uint8_t>(out, out + length), expected);
}

TEST(ClientRequest, LimitsAndRefusals) {
  struct Case {
    const char* what;
    size_t nameLength;
    uint32_t ssidLength;
    uint32_t dataSize;
    size_t outSize;
    VcResult expected;
  };
  // The name field spans bytes 17 to 148, 132 in all, and the SSID field 149 to 181, 33 in all;
  // each loses one byte to the NUL. The largest block is 3882 bytes, as 214 + 3882 = 4096. The
  // 4097-byte case gets an 8192-byte buffer so that its refusal cannot come from the buffer size.
  const Case cases[] = {
      {"name of 131 bytes fits with its NUL", 131, 3, 0, 4096, VC_OK},
      {"name of 132 bytes has no room for its NUL", 132, 3, 0, 4096, VC_ERROR_NAME_TOO_LONG},
      {"SSID of 32 bytes", 6, 32, 0, 4096, VC_OK},
      {"SSID of 33 bytes", 6, 33, 0, 4096, VC_ERROR_SSID_TOO_LONG},
      {"4096-byte request", 6, 3, 3882, 4096, VC_OK},
      {"4097-byte request", 6, 3, 3883, 8192, VC_ERROR_REQUEST_TOO_LARGE},
      {"buffer one byte short", 6, 3, 10, 223, VC_ERROR_BUFFER_TOO_SMALL},
      {"buffer exactly the request", 6, 3, 10, 224, VC_OK},
  };
  for (const Case& c : cases) {
    Sample sample(c.dataSize, 0);
    sample.name.assign(c.nameLength, 'n');
    sample.ssid.assign(c.ssidLength, 's');
    // assign may have moved the text, so the pointers taken in the constructor are renewed.
    sample.fields.connectionName = sample.name.c_str();
    sample.fields.ssid = sample.ssid.data();
    sample.fields.ssidLength = c.ssidLength;
    std::vector<uint8_t> out(c.outSize, 0xEE);
    uint32_t length = 0xDEAD;
    EXPECT_EQ(VcBuildInteractiveUiRequest(&sample.fields, out.data(), out.size(), &length), c.expected) << c.what;
    if (c.expected == VC_OK) {
      EXPECT_EQ(length, 214 + c.dataSize) << c.what;
      // The text ends in a NUL inside its field; the rest of the field is 0.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[17])), sample.name) << c.what;
      EXPECT_EQ(out[17 + 131], 0) << c.what;
      EXPECT_EQ(out[149 + 32], 0) << c.what;
    } else {
      // Refused: nothing written, not a cut request.
      EXPECT_EQ(length, 0xDEADu) << c.what;
      EXPECT_EQ(out[0], 0xEE) << c.what;
    }
  }
}

TEST(ClientRequest, MissingPointersAreRefused) {
  uint8_t out[VC_MESSAGE_MAX];
  uint32_t length = 0;
  Sample sample(4, 0);
  EXPECT_EQ(VcBuildIdentityRequest(nullptr, out, sizeof out, &length), VC_ERROR_ARGUMENT);
  EXPECT_EQ(VcBuildIdentityRequest(&sample.fields, nullptr, sizeof out, &length), VC_ERROR_ARGUMENT);
  EXPECT_EQ(VcBuildIdentityRequest(&sample.fields, out, sizeof out, nullptr), VC_ERROR_ARGUMENT);
  // From here a pointer is judged together with its size: null data is refused while dataSize is
  // 4, null ssid while ssidLength is 3, and both pass once the sizes are 0.
  sample.fields.data = nullptr;
  EXPECT_EQ(VcBuildIdentityRequest(&sample.fields, out, sizeof out, &length), VC_ERROR_ARGUMENT);
  sample.fields.dataSize = 0;
  sample.fields.ssid = nullptr;
  EXPECT_EQ(VcBuildIdentityRequest(&sample.fields, out, sizeof out, &length), VC_ERROR_ARGUMENT);
  sample.fields.ssidLength = 0;
  EXPECT_EQ(VcBuildIdentityRequest(&sample.fields, out, sizeof out, &length), VC_OK);
}

TEST(ClientRequest, HeaderCompilesAsC) {
  uint8_t out[VC_MESSAGE_MAX];
  uint32_t length = 0;
  EXPECT_EQ(VcFromCBuildAndParse(out, sizeof out, &length), VC_REPLY_FAILURE);
  // 214 bytes of header and a 4-byte block.
  EXPECT_EQ(length, 218u);
}

}  // namespace
