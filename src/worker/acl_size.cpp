// Size of the three-entry object DACL.
#include "worker/acl_size.h"

enum : uint32_t {
  ACL_HEADER_BYTES = 8,
  ACE_HEADER_BYTES = 8,  // header and access mask; the SID follows directly
  OBJECT_ACE_COUNT = 3,
};

uint32_t ObjectAclSize(uint32_t ownerSidLength, uint32_t administratorsSidLength,
                       uint32_t localSystemSidLength) {
  return ACL_HEADER_BYTES + OBJECT_ACE_COUNT * ACE_HEADER_BYTES + ownerSidLength +
         administratorsSidLength + localSystemSidLength;
}
