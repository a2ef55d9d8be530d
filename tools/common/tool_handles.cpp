// Counts a process's handles in the system's handle table (SystemExtendedHandleInformation).
#include "tool_handles.h"

#include <string.h>

#include <vector>

namespace {

// One entry of the table, with process ids of pointer size.
struct HandleEntryEx {
  // Field order and widths must match the table's own layout, because ToolProcessHandleCount
  // copies entries as raw bytes and steps by the struct's size: 40 bytes in a 64-bit build, 28 in
  // a 32-bit one.
  void* object;
  ULONG_PTR processId;
  ULONG_PTR handleValue;
  ULONG grantedAccess;
  USHORT creatorBackTraceIndex;
  USHORT objectTypeIndex;
  ULONG handleAttributes;
  ULONG reserved;
};
// The table: a count and a reserved word, then the entries.
const size_t kHandleTableHeader = 2 * sizeof(ULONG_PTR);

typedef LONG(WINAPI* QuerySystemInformationFn)(ULONG, void*, ULONG, ULONG*);
const ULONG kSystemExtendedHandleInformation = 64;
const LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);

}  // namespace

long ToolProcessHandleCount(DWORD processId) {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  QuerySystemInformationFn query = ntdll == nullptr ? nullptr
      : reinterpret_cast<QuerySystemInformationFn>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtQuerySystemInformation")));
  if (query == nullptr) return -1;
  std::vector<unsigned char> buffer(1 << 17);
  for (int attempt = 0; attempt < 8; ++attempt) {
    ULONG needed = 0;
    const LONG status = query(kSystemExtendedHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status == kInfoLengthMismatch) {
      // The table can grow between two calls, so the new size is the larger of double the old one
      // and the reported need plus 4096 spare bytes. With 131072 bytes and a need of 300000, that
      // gives 304096.
      buffer.resize(buffer.size() * 2 > needed + 4096 ? buffer.size() * 2 : needed + 4096);
      continue;
    }
    if (status != 0) return -1;
    ULONG_PTR entries = 0;
    memcpy(&entries, buffer.data(), sizeof entries);
    long count = 0;
    for (ULONG_PTR i = 0; i < entries; ++i) {
      HandleEntryEx entry;
      const size_t at = kHandleTableHeader + i * sizeof entry;
      // The count of entries comes from the table itself; this bound keeps the copy inside the
      // buffer whatever it says.
      if (at + sizeof entry > buffer.size()) break;
      memcpy(&entry, buffer.data() + at, sizeof entry);
      count += entry.processId == processId;
    }
    return count > 0 ? count : -1;
  }
  // Eight tries in a row found the buffer too small.
  return -1;
}
