// The byte size of the program's object DACL: an 8-byte ACL header and, per access-allowed
// entry, an 8-byte entry header followed by its SID. Platform-free so it is tested natively.
#pragma once

#include <stdint.h>

// 32 (the ACL header and three entry headers) plus the three SID lengths; a SID that is absent
// counts 0. With a 28-byte owner, Administrators (16) and LocalSystem (12): 88.
uint32_t ObjectAclSize(uint32_t ownerSidLength, uint32_t administratorsSidLength,
                       uint32_t localSystemSidLength);
