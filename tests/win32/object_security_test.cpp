// The explicit DACL of the program's named objects: built in order, sized exactly, released on
// every path, and bound to advapi32 at run time.
//
// Under Wine 8 the owner query on the current thread succeeds but reports no owner, so the DACL
// holds only the Administrators and LocalSystem entries there (an entry whose SID is absent is
// left out); on Windows the owner's entry comes first. The expected entries follow whatever the
// owner query reports in this process.
#include <gtest/gtest.h>
#include <windows.h>

#include <string.h>

#include <vector>

#include "support/diag_capture.h"
#include "support/object_dacl.h"
#include "worker/acl_size.h"
#include "worker/object_security.h"
#include "worker/security_api.h"  // the failure seam

namespace {

bool IsAllZero(const ObjectSecurity& security) {
  ObjectSecurity zero;
  memset(&zero, 0, sizeof zero);
  return memcmp(&security, &zero, sizeof zero) == 0;
}

class ObjectSecurityTest : public ::testing::Test {
 protected:
  void SetUp() override { DiagCaptureStart(); }
  void TearDown() override {
    SecurityFailNth(0);
    DiagCaptureStop();
  }
};

TEST_F(ObjectSecurityTest, NoRecordYieldsMinusOneAndDoesNothing) {
  SecurityFailNth(1);  // would be used up by any step taken
  EXPECT_EQ(BuildObjectSecurity(ACCESS_PIPE_LOCAL_SYSTEM, nullptr), -1);
  EXPECT_TRUE(DiagCapturedLines().empty());
  EXPECT_TRUE(SecurityStepFails()) << "a step was taken without a record";
}

TEST_F(ObjectSecurityTest, FreeingAnEmptyRecordTwiceLeavesItEmpty) {
  ObjectSecurity security;
  memset(&security, 0, sizeof security);
  FreeObjectSecurity(&security);
  FreeObjectSecurity(&security);
  EXPECT_TRUE(IsAllZero(security));
}

TEST_F(ObjectSecurityTest, BuiltDescriptorCarriesTheDaclInOrder) {
  // The LocalSystem entry's mask the program uses for each, and the one the service needs.
  const struct {
    DWORD localSystemAccess;
    DWORD expected;
    const char* use;
  } uses[] = {{ACCESS_EVENTS_LOCAL_SYSTEM, 0xC0100000 /* GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE */, "events"},
              {ACCESS_PIPE_LOCAL_SYSTEM, 0x10000000 /* GENERIC_ALL */, "pipe"}};
  for (const auto& use : uses) {
    SCOPED_TRACE(use.use);
    ObjectSecurity security;
    ASSERT_EQ(BuildObjectSecurity(use.localSystemAccess, &security), 0);
    EXPECT_NE(security.localSystemSid, nullptr);
    EXPECT_NE(security.administratorsSid, nullptr);
    EXPECT_NE(security.ownerDescriptor, nullptr);
    ASSERT_NE(security.dacl, nullptr);
    EXPECT_TRUE(IsValidSecurityDescriptor(&security.descriptor));

    BOOL present = FALSE, defaulted = TRUE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(&security.descriptor, &present, &dacl, &defaulted));
    EXPECT_TRUE(present);
    EXPECT_FALSE(defaulted);
    EXPECT_EQ(dacl, security.dacl);
    PSID owner = reinterpret_cast<PSID>(1);
    BOOL ownerDefaulted = FALSE;
    ASSERT_TRUE(GetSecurityDescriptorOwner(&security.descriptor, &owner, &ownerDefaulted));
    EXPECT_EQ(owner, nullptr) << "the created object gets the creator's default owner";

    // Exactly the size of the three entries: the ACL header, the entry headers and the SIDs.
    const DWORD ownerLength = security.ownerSid != nullptr ? GetLengthSid(security.ownerSid) : 0;
    EXPECT_EQ(security.dacl->AclSize, ObjectAclSize(ownerLength, 16, 12));
    EXPECT_EQ(security.dacl->AclRevision, ACL_REVISION);

    // Generic masks as given: this is the descriptor itself, before any object maps them.
    std::vector<ExpectedEntry> expected = ExpectedObjectDacl(use.expected, kEventMapping);
    for (ExpectedEntry& entry : expected) entry.mapped = entry.generic;
    EXPECT_EQ(CompareDacl(ReadDescriptorDacl(&security.descriptor), expected), "");

    FreeObjectSecurity(&security);
    EXPECT_TRUE(IsAllZero(security));
    FreeObjectSecurity(&security);
    EXPECT_TRUE(IsAllZero(security));
  }
  EXPECT_TRUE(DiagCapturedLines().empty());
}

// Every step that can fail, one at a time: the record is released whole, the status is 87, and
// only the owner query writes its line. The count of steps differs by one between Wine (no
// owner entry to add) and Windows; the loop ends at the first build that no longer fails.
TEST_F(ObjectSecurityTest, EveryFailingStepReleasesTheRecord) {
  unsigned step = 1;
  for (; step < 20; ++step) {
    SCOPED_TRACE(testing::Message() << "failing step " << step);
    DiagCaptureStart();
    ObjectSecurity security;
    memset(&security, 0x5A, sizeof security);  // the builder must empty it first
    SecurityFailNth(step);
    const LONG status = BuildObjectSecurity(ACCESS_EVENTS_LOCAL_SYSTEM, &security);
    SecurityFailNth(0);
    if (status == 0) {
      FreeObjectSecurity(&security);
      break;
    }
    EXPECT_EQ(status, ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(IsAllZero(security));
    if (step == 1) {
      ASSERT_EQ(DiagCapturedLines().size(), 1u);
      EXPECT_EQ(DiagCapturedLines()[0], L"\nError: Failed to get SecurityInfo for the thread owner");
    } else {
      EXPECT_TRUE(DiagCapturedLines().empty());
    }
  }
  // Owner query, two SIDs, the DACL block, InitializeAcl, two or three entries, two descriptor calls.
  EXPECT_GE(step, 10u);
  EXPECT_LE(step, 11u);
}

// A user SID of five sub-authorities is 28 bytes; with Administrators (16) and LocalSystem (12)
// the three entries fill 88 bytes exactly, and one byte less does not hold them.
TEST_F(ObjectSecurityTest, AclSizeFitsAFiveSubAuthorityOwnerExactly) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID user = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 5, 21, 1111, 2222, 3333, 1000, 0, 0, 0, &user));
  const std::vector<BYTE> administrators = WellKnownNtSid(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS);
  const std::vector<BYTE> localSystem = WellKnownNtSid(1, SECURITY_LOCAL_SYSTEM_RID, 0);
  ASSERT_EQ(GetLengthSid(user), 28u);
  ASSERT_EQ(administrators.size(), 16u);
  ASSERT_EQ(localSystem.size(), 12u);
  const DWORD size = ObjectAclSize(GetLengthSid(user), 16, 12);
  EXPECT_EQ(size, 88u);

  for (DWORD bytes : {size, size - 1}) {
    std::vector<BYTE> storage(bytes + 8, 0);  // room behind it, so an overrun would not crash
    PACL acl = reinterpret_cast<PACL>(storage.data());
    ASSERT_TRUE(InitializeAcl(acl, bytes, ACL_REVISION));
    const BOOL fits = AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, user) &&
                      AddAccessAllowedAce(acl, ACL_REVISION, 0xC0100000, PSID(administrators.data())) &&
                      AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, PSID(localSystem.data()));
    EXPECT_EQ(fits, bytes == size) << bytes << " bytes";
  }
  FreeSid(user);
}

}  // namespace
