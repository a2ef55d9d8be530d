// The advapi32 functions the object security uses, bound at first use from the system
// directory by full path (the program never imports advapi32), with their types taken from the
// platform's own declarations so that the compiler checks every call.
//
// The table is filled once and lives for the whole process; the library is never unloaded.
#pragma once

#include <windows.h>
#include <aclapi.h>

struct SecurityApi {
  decltype(&::GetSecurityInfo) getSecurityInfo;
  decltype(&::AllocateAndInitializeSid) allocateAndInitializeSid;
  decltype(&::FreeSid) freeSid;
  decltype(&::GetLengthSid) getLengthSid;
  decltype(&::IsValidSid) isValidSid;
  decltype(&::InitializeAcl) initializeAcl;
  decltype(&::AddAccessAllowedAce) addAccessAllowedAce;
  decltype(&::InitializeSecurityDescriptor) initializeSecurityDescriptor;
  decltype(&::SetSecurityDescriptorDacl) setSecurityDescriptorDacl;
  decltype(&::IsValidSecurityDescriptor) isValidSecurityDescriptor;
};

// The bound table, or null when advapi32 or one of its functions is not there. Worker thread.
const SecurityApi* GetSecurityApi(void);

// Test seam: the `nth` security step from now reports failure (1 = the next one); 0 disarms it.
// The steps are the calls that build an ObjectSecurity, in their order: the owner query, the two
// SID allocations, the DACL allocation, InitializeAcl, each added entry, and the two
// security-descriptor calls.
void SecurityFailNth(unsigned nth);

// 1 when the seam says that the current step fails (it then counts the step as used).
int SecurityStepFails(void);
