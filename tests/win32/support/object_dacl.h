// Reads an object's DACL back the way the system stores it, and names the masks it may show:
// Wine keeps the generic bits as they were given, Windows maps them to the object's own rights.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct DaclEntry {
  BYTE type;               // ACCESS_ALLOWED_ACE_TYPE, ...
  BYTE flags;              // inheritance flags
  ACCESS_MASK mask;
  std::vector<BYTE> sid;
};

// The entries of `object`'s DACL in order; `*error` is GetSecurityInfo's result (0 when read).
// `*present` says whether the object has a DACL at all.
std::vector<DaclEntry> ReadObjectDacl(HANDLE object, DWORD* error, BOOL* present);

// The entries of the DACL of a security descriptor in memory.
std::vector<DaclEntry> ReadDescriptorDacl(PSECURITY_DESCRIPTOR descriptor);

// The SID bytes of the calling thread's owner, empty when the owner query reports none (as Wine
// does: then the program leaves the owner's entry out).
std::vector<BYTE> ThreadOwnerSid();

std::vector<BYTE> WellKnownNtSid(BYTE count, DWORD first, DWORD second);

// One expected entry: the SID and the generic mask as given, with the mask Windows stores instead.
struct ExpectedEntry {
  std::vector<BYTE> sid;
  ACCESS_MASK generic;
  ACCESS_MASK mapped;
};

// The program's DACL for an object whose LocalSystem entry has `localSystemGeneric`, with the
// masks the system maps them to through `mapping`; the owner's entry only where there is one.
std::vector<ExpectedEntry> ExpectedObjectDacl(ACCESS_MASK localSystemGeneric,
                                              const GENERIC_MAPPING& mapping);

// Compares in order; on a mismatch names the entry (for an EXPECT's message). Empty when equal.
std::string CompareDacl(const std::vector<DaclEntry>& actual, const std::vector<ExpectedEntry>& expected);

// The access a handle was opened or created with (NtQueryObject); 1 when it could be read.
int HandleGrantedAccess(HANDLE handle, ACCESS_MASK* access);

// The generic mappings of events and of pipes (files), as the system documents them.
extern const GENERIC_MAPPING kEventMapping;
extern const GENERIC_MAPPING kFileMapping;
