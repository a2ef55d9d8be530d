// Builds and releases the explicit DACL that the pipe and the named events are created with.
#include "worker/object_security.h"

#include <string.h>

#include "common/diag.h"
#include "worker/acl_size.h"
#include "worker/security_api.h"

// An absent SID adds 0 bytes, but its 8-byte entry header is still counted. Without an owner the
// size is 32 + 16 + 12 = 60, while the two remaining entries fill 8 + 24 + 20 = 52, so the list
// still fits.
static DWORD SidLength(const SecurityApi* api, PSID sid) {
  return sid != nullptr ? api->getLengthSid(sid) : 0;
}

// `count` says how many sub-authorities are used: 1 gives S-1-5-18 from `first` alone, 2 gives
// S-1-5-32-544 from both.
static int AllocateNtSid(const SecurityApi* api, BYTE count, DWORD first, DWORD second, PSID* sid) {
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  if (SecurityStepFails()) return 0;
  return api->allocateAndInitializeSid(&ntAuthority, count, first, second, 0, 0, 0, 0, 0, 0, sid) ? 1 : 0;
}

// An entry whose SID is absent is left out: the owner query may succeed without an owner.
static int AddAllowedEntry(const SecurityApi* api, PACL dacl, DWORD mask, PSID sid) {
  if (sid == nullptr) return 1;
  if (SecurityStepFails()) return 0;
  return api->addAccessAllowedAce(dacl, ACL_REVISION, mask, sid) ? 1 : 0;
}

// The thread pseudo-handle needs no closing. The exact error code is lost, since the caller only
// compares it with ERROR_SUCCESS.
static DWORD QueryThreadOwner(const SecurityApi* api, ObjectSecurity* security) {
  if (SecurityStepFails()) return ERROR_ACCESS_DENIED;
  return api->getSecurityInfo(GetCurrentThread(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION,
                              &security->ownerSid, nullptr /* group */, nullptr /* dacl */,
                              nullptr /* sacl */, &security->ownerDescriptor);
}

LONG BuildObjectSecurity(DWORD localSystemAccess, ObjectSecurity* security) {
  if (security == nullptr) return -1;

  // Starts as the failure code, 87, so each jump to cleanup reports failure without setting it.
  // Both locals stand before the first goto because C++ forbids jumping over an initialisation.
  LONG status = ERROR_INVALID_PARAMETER;
  DWORD aclSize = 0;
  // Cleanup tells what to release by non-null pointers, so the record must be zeroed before the
  // first jump. A record that still owns something must be freed before it is built again, or
  // those pointers are lost.
  memset(security, 0, sizeof *security);
  const SecurityApi* api = GetSecurityApi();
  if (api == nullptr) goto cleanup;

  if (QueryThreadOwner(api, security) != ERROR_SUCCESS) {
    DiagLine(L"\nError: Failed to get SecurityInfo for the thread owner");
    goto cleanup;
  }
  if (!AllocateNtSid(api, 1, SECURITY_LOCAL_SYSTEM_RID, 0, &security->localSystemSid)) goto cleanup;
  if (!AllocateNtSid(api, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS,
                     &security->administratorsSid)) {
    goto cleanup;
  }

  aclSize = ObjectAclSize(SidLength(api, security->ownerSid),
                          SidLength(api, security->administratorsSid),
                          SidLength(api, security->localSystemSid));
  security->dacl = SecurityStepFails() ? nullptr : static_cast<PACL>(LocalAlloc(LMEM_ZEROINIT, aclSize));
  if (security->dacl == nullptr) goto cleanup;
  if (SecurityStepFails() || !api->initializeAcl(security->dacl, aclSize, ACL_REVISION)) goto cleanup;

  // Each added entry holds its own copy of the SID, which is why the size above includes the SID
  // lengths.
  if (!AddAllowedEntry(api, security->dacl, GENERIC_ALL, security->ownerSid) ||
      !AddAllowedEntry(api, security->dacl, GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE,
                       security->administratorsSid) ||
      !AddAllowedEntry(api, security->dacl, localSystemAccess, security->localSystemSid)) {
    goto cleanup;
  }

  if (SecurityStepFails() ||
      !api->initializeSecurityDescriptor(&security->descriptor, SECURITY_DESCRIPTOR_REVISION)) {
    goto cleanup;
  }
  // The descriptor stores the pointer, not a copy, so the DACL must live as long as the descriptor
  // is used.
  if (SecurityStepFails() ||
      !api->setSecurityDescriptorDacl(&security->descriptor, TRUE /* present */, security->dacl,
                                      FALSE /* defaulted */)) {
    goto cleanup;
  }
  status = 0;

cleanup:
  if (status != 0) FreeObjectSecurity(security);
  return status;
}

static void FreeWellKnownSid(const SecurityApi* api, PSID* sid) {
  if (*sid != nullptr && api != nullptr && api->isValidSid(*sid)) api->freeSid(*sid);
  *sid = nullptr;
}

void FreeObjectSecurity(ObjectSecurity* security) {
  if (security == nullptr) return;
  // Anything that holds a SID or the owner block was built with the bound table.
  const SecurityApi* api = nullptr;
  // An empty record does not trigger the binding of advapi32; the DACL alone needs only LocalFree.
  if (security->administratorsSid != nullptr || security->localSystemSid != nullptr ||
      security->ownerDescriptor != nullptr) {
    api = GetSecurityApi();
  }

  if (security->dacl != nullptr) LocalFree(security->dacl);
  security->dacl = nullptr;
  FreeWellKnownSid(api, &security->administratorsSid);
  FreeWellKnownSid(api, &security->localSystemSid);
  security->ownerSid = nullptr;  // points into ownerDescriptor
  if (security->ownerDescriptor != nullptr && api != nullptr &&
      api->isValidSecurityDescriptor(security->ownerDescriptor)) {
    LocalFree(security->ownerDescriptor);
  }
  security->ownerDescriptor = nullptr;
  // Drops the descriptor's pointer to the DACL freed above.
  memset(&security->descriptor, 0, sizeof security->descriptor);
}

// The attributes borrow the descriptor inside the record, so the record must stay in place and
// unfreed until the creating call returns.
void ObjectSecurityAttributes(ObjectSecurity* security, SECURITY_ATTRIBUTES* attributes) {
  attributes->nLength = sizeof *attributes;
  attributes->lpSecurityDescriptor = &security->descriptor;
  attributes->bInheritHandle = FALSE;
}
