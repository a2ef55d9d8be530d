// The explicit DACL that every named object of the program is created with: owner GENERIC_ALL,
// Administrators read/write/synchronize, LocalSystem as the caller asks. advapi32 is bound at
// first use from the system directory.
//
// One creating operation keeps an ObjectSecurity as a local: build, create, free. The record
// owns the two well-known SIDs (FreeSid), the DACL and the owner query's block (LocalFree).
#pragma once

#include <windows.h>

struct ObjectSecurity {
  PSID localSystemSid;                  // S-1-5-18, owned
  PSID administratorsSid;               // S-1-5-32-544, owned
  PSID ownerSid;                        // borrowed: points into ownerDescriptor
  PACL dacl;                            // owned
  PSECURITY_DESCRIPTOR ownerDescriptor; // owned
  SECURITY_DESCRIPTOR descriptor;       // absolute; what SECURITY_ATTRIBUTES point to
};

#define ACCESS_EVENTS_LOCAL_SYSTEM 0xC0100000u  // GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE
#define ACCESS_PIPE_LOCAL_SYSTEM 0x10000000u    // GENERIC_ALL

// 0 on success; 87 on any failure (record released); -1 when `security` is null.
LONG BuildObjectSecurity(DWORD localSystemAccess, ObjectSecurity* security);

// Points `attributes` at the built record's descriptor, not inheritable: what every creation
// of a named object of ours passes.
void ObjectSecurityAttributes(ObjectSecurity* security, SECURITY_ATTRIBUTES* attributes);

// Releases what the record owns and empties it; any state, any number of times.
void FreeObjectSecurity(ObjectSecurity* security);
