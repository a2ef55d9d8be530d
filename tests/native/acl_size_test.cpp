// The object DACL's size: the ACL header, three entry headers and the SIDs, nothing more.
#include <gtest/gtest.h>

#include "worker/acl_size.h"

namespace {

TEST(ObjectAclSize, FitsThreeEntriesExactly) {
  const struct {
    uint32_t owner, administrators, localSystem, expected;
    const char* what;
  } cases[] = {
      {28, 16, 12, 88, "user SID with five sub-authorities"},
      {0, 16, 12, 60, "owner query reported no owner"},
      {12, 16, 12, 72, "owner is LocalSystem itself"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ObjectAclSize(c.owner, c.administrators, c.localSystem), c.expected) << c.what;
  }
}

}  // namespace
