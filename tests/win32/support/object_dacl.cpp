// Reading DACLs back from objects and descriptors for the tests of the program's object security.
#include "support/object_dacl.h"

#include <aclapi.h>
#include <stdio.h>
#include <winternl.h>

#include <string>

// The members stand in the order generic read, write, execute, all, which is how MapGenericMask
// picks them.
const GENERIC_MAPPING kEventMapping = {
    STANDARD_RIGHTS_READ | 0x0001,  // EVENT_QUERY_STATE: 0x20001
    STANDARD_RIGHTS_WRITE | EVENT_MODIFY_STATE,    // 0x20002
    STANDARD_RIGHTS_EXECUTE | SYNCHRONIZE,         // 0x120000
    EVENT_ALL_ACCESS,                              // 0x1F0003
};
const GENERIC_MAPPING kFileMapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                                      FILE_ALL_ACCESS};

static std::vector<DaclEntry> EntriesOf(PACL dacl) {
  std::vector<DaclEntry> entries;
  // A null DACL and a DACL without entries both give an empty list here, although the first grants
  // everyone access and the second nobody. ReadObjectDacl reports the difference through its
  // present flag.
  if (dacl == nullptr) return entries;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) break;
    const ACE_HEADER* header = static_cast<const ACE_HEADER*>(ace);
    DaclEntry entry = {header->AceType, header->AceFlags, 0, {}};
    // Only the plain allow entry is decoded, since other types can lay out their fields
    // differently. The others keep mask 0 and an empty SID but are still listed, so CompareDacl
    // counts them and rejects their type.
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      const ACCESS_ALLOWED_ACE* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
      entry.mask = allowed->Mask;
      // SidStart is only the first DWORD of a SID that runs on to the end of the entry, so its
      // real length has to come from GetLengthSid.
      PSID sid = const_cast<DWORD*>(&allowed->SidStart);
      const BYTE* bytes = static_cast<const BYTE*>(sid);
      entry.sid.assign(bytes, bytes + GetLengthSid(sid));
    }
    entries.push_back(entry);
  }
  return entries;
}

std::vector<DaclEntry> ReadObjectDacl(HANDLE object, DWORD* error, BOOL* present) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  *error = GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                           &dacl, nullptr, &descriptor);
  *present = dacl != nullptr;
  std::vector<DaclEntry> entries = *error == ERROR_SUCCESS ? EntriesOf(dacl) : std::vector<DaclEntry>();
  // The DACL pointer leads into this descriptor, so it is freed only after EntriesOf has copied
  // the entries out.
  if (descriptor != nullptr) LocalFree(descriptor);
  return entries;
}

std::vector<DaclEntry> ReadDescriptorDacl(PSECURITY_DESCRIPTOR descriptor) {
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  // Without the present flag the DACL pointer has no meaning, so it is not looked at.
  if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present) return {};
  return EntriesOf(dacl);
}

std::vector<BYTE> ThreadOwnerSid() {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::vector<BYTE> sid;
  if (GetSecurityInfo(GetCurrentThread(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                      nullptr, nullptr, nullptr, &descriptor) == ERROR_SUCCESS &&
      owner != nullptr) {
    const BYTE* bytes = static_cast<const BYTE*>(owner);
    // The owner SID also lies inside the descriptor and is copied before that is freed.
    sid.assign(bytes, bytes + GetLengthSid(owner));
  }
  if (descriptor != nullptr) LocalFree(descriptor);
  return sid;
}

std::vector<BYTE> WellKnownNtSid(BYTE count, DWORD first, DWORD second) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID sid = nullptr;
  std::vector<BYTE> bytes;
  // The count says how many of the sub-authorities are used. With 1, second is ignored, as for
  // LocalSystem (S-1-5-18); with 2 both count, as for Administrators (S-1-5-32-544).
  if (AllocateAndInitializeSid(&nt, count, first, second, 0, 0, 0, 0, 0, 0, &sid)) {
    const BYTE* start = static_cast<const BYTE*>(sid);
    bytes.assign(start, start + GetLengthSid(sid));
    FreeSid(sid);
  }
  return bytes;
}

static ACCESS_MASK Mapped(ACCESS_MASK mask, const GENERIC_MAPPING& mapping) {
  // MapGenericMask takes a non-const mapping, hence the copy. It replaces generic bits and keeps
  // the others: read, write and SYNCHRONIZE through kEventMapping become 0x20001 | 0x20002 |
  // 0x100000 = 0x120003.
  GENERIC_MAPPING copy = mapping;
  MapGenericMask(&mask, &copy);
  return mask;
}

std::vector<ExpectedEntry> ExpectedObjectDacl(ACCESS_MASK localSystemGeneric,
                                              const GENERIC_MAPPING& mapping) {
  const ACCESS_MASK administrators = GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE;
  std::vector<ExpectedEntry> expected;
  std::vector<BYTE> owner = ThreadOwnerSid();
  // The entries are pushed in the order CompareDacl expects them: owner if there is one,
  // administrators, LocalSystem.
  if (!owner.empty()) expected.push_back({owner, GENERIC_ALL, Mapped(GENERIC_ALL, mapping)});
  expected.push_back({WellKnownNtSid(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS),
                      administrators, Mapped(administrators, mapping)});
  expected.push_back({WellKnownNtSid(1, SECURITY_LOCAL_SYSTEM_RID, 0), localSystemGeneric,
                      Mapped(localSystemGeneric, mapping)});
  return expected;
}

std::string CompareDacl(const std::vector<DaclEntry>& actual, const std::vector<ExpectedEntry>& expected) {
  char text[160];
  // Sizes are compared first because the loop below indexes both lists with one counter.
  if (actual.size() != expected.size()) {
    snprintf(text, sizeof text, "%u entries, expected %u", static_cast<unsigned>(actual.size()),
             static_cast<unsigned>(expected.size()));
    return text;
  }
  for (size_t i = 0; i < actual.size(); ++i) {
    const DaclEntry& a = actual[i];
    const ExpectedEntry& e = expected[i];
    // Either form of the mask passes, but only as a whole: a mix of generic and mapped bits is a
    // mismatch. Flags must be 0, so an inherited or inheritable entry fails too.
    if (a.type != ACCESS_ALLOWED_ACE_TYPE || a.flags != 0 || a.sid != e.sid ||
        (a.mask != e.generic && a.mask != e.mapped)) {
      snprintf(text, sizeof text,
               "entry %u: type %u flags 0x%x mask 0x%08lx (expected 0x%08lx or 0x%08lx)%s",
               static_cast<unsigned>(i), a.type, a.flags, a.mask, e.generic, e.mapped,
               a.sid != e.sid ? ", other SID" : "");
      return text;
    }
  }
  return std::string();
}

int HandleGrantedAccess(HANDLE handle, ACCESS_MASK* access) {
  typedef NTSTATUS(NTAPI * QueryObject)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return 0;
  // Looked up at run time in the ntdll.dll already loaded; a null result is caught before the call
  // below.
  const QueryObject query = reinterpret_cast<QueryObject>(
      reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtQueryObject")));
  PUBLIC_OBJECT_BASIC_INFORMATION info = {};
  ULONG length = 0;
  // Any status other than 0 counts as failure and leaves the caller's access value untouched.
  if (query == nullptr || query(handle, ObjectBasicInformation, &info, sizeof info, &length) != 0) return 0;
  *access = info.GrantedAccess;
  return 1;
}
