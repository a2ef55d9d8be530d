// The pipe's server told apart, and the reason the started program ended at its start.
#include "vc_server.h"

#include <psapi.h>
#include <string.h>
#include <wchar.h>

#include "vc_io.h"
#include "vc_system.h"

namespace vc_internal {

namespace {

typedef BOOL(WINAPI* ServerProcessIdCall)(HANDLE, PULONG);
typedef BOOL(WINAPI* ImageNameCall)(HANDLE, DWORD, LPWSTR, PDWORD);
typedef int(WINAPI* CompareOrdinalCall)(LPCWCH, int, LPCWCH, int, BOOL);

// Every image path fits (the longest path Windows has, in units).
const DWORD kPathUnits = 32768;
// A pipe that serves another client is waited for this long before it counts as taken.
const DWORD kTakenWaitMs = 500;

template <typename Call>
Call Kernel32Call(const char* name) {
  return reinterpret_cast<Call>(
      reinterpret_cast<void (*)()>(systemCalls.getProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

// The full path of `process`'s program file into `path` (kPathUnits), the same form for every
// process: QueryFullProcessImageNameW (Vista and later, a Win32 path), on XP
// GetProcessImageFileNameW (the kernel's device path). Both come from the kernel's record of
// the process, so they are there from its start (before its loader has run) and after its end.
// `imageName`: QueryFullProcessImageNameW, null on XP.
int ImagePath(ImageNameCall imageName, HANDLE process, wchar_t* path) {
  DWORD units = kPathUnits;
  if (imageName != nullptr) return imageName(process, 0 /* a Win32 path */, path, &units) != 0;
  return GetProcessImageFileNameW(process, path, kPathUnits) != 0;
}

// Paths compared as the file system compares names: ordinal, case ignored.
int SamePath(const wchar_t* a, const wchar_t* b) {
  const CompareOrdinalCall compare = Kernel32Call<CompareOrdinalCall>("CompareStringOrdinal");
  if (compare != nullptr) return compare(a, -1, b, -1, TRUE /* bIgnoreCase */) == CSTR_EQUAL;
  // XP: both upper-cased alike, compared unit for unit.
  const int units = static_cast<int>(wcslen(a)) + 1;
  if (units != static_cast<int>(wcslen(b)) + 1) return 0;
  wchar_t* upper = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, 2 * units * sizeof(wchar_t)));
  if (upper == nullptr) return 0;
  const int same = LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, a, units, upper, units) == units &&
                   LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, b, units, upper + units, units) == units &&
                   memcmp(upper, upper + units, units * sizeof(wchar_t)) == 0;
  HeapFree(GetProcessHeap(), 0, upper);
  return same;
}

// 1 when process `serverId` runs the same program file as `started` in the same session; then
// `*server` is that process, opened to be ended.
int IsEarlierRun(DWORD serverId, HANDLE started, DWORD startedId, HANDLE* server) {
  const ImageNameCall imageName = Kernel32Call<ImageNameCall>("QueryFullProcessImageNameW");
  // XP has no limited query right; GetProcessImageFileNameW takes the full one.
  const DWORD query = imageName != nullptr ? PROCESS_QUERY_LIMITED_INFORMATION : PROCESS_QUERY_INFORMATION;
  *server = OpenProcess(query | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, serverId);
  wchar_t* paths = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, 2 * kPathUnits * sizeof(wchar_t)));
  DWORD serverSession = 0;
  DWORD startedSession = 0;
  const int same = *server != nullptr && paths != nullptr && ImagePath(imageName, *server, paths) &&
                   ImagePath(imageName, started, paths + kPathUnits) && SamePath(paths, paths + kPathUnits) &&
                   ProcessIdToSessionId(serverId, &serverSession) &&
                   ProcessIdToSessionId(startedId, &startedSession) && serverSession == startedSession;
  if (paths != nullptr) HeapFree(GetProcessHeap(), 0, paths);
  if (!same && *server != nullptr) CloseHandle(*server);
  if (!same) *server = nullptr;
  return same;
}

// 1 when the system directory the 32-bit program loads its EAP method from holds rastls.dll.
int MethodLibraryThere() {
  wchar_t path[MAX_PATH + 16];  // the directory and "\\rastls.dll"
  const UINT units = systemCalls.programSystemDirectory(path, MAX_PATH);
  // A directory that cannot be named says nothing against the library.
  if (units == 0 || units >= MAX_PATH) return 1;
  static const wchar_t kLibrary[] = L"\\rastls.dll";
  CopyMemory(path + units, kLibrary, sizeof kLibrary);
  return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

VcResult TellServer(HANDLE pipe, HANDLE started, DWORD startedId, VcProcess* earlierRun, DWORD* lastError) {
  // Windows Vista and later; on XP the server cannot be named, and the pipe is used unchecked.
  const ServerProcessIdCall serverProcessId = Kernel32Call<ServerProcessIdCall>("GetNamedPipeServerProcessId");
  ULONG server = 0;
  if (serverProcessId == nullptr) return VC_OK;
  if (!serverProcessId(pipe, &server)) {
    *lastError = GetLastError();
    return VC_ERROR_SYSTEM;
  }
  if (server == startedId) return VC_OK;
  HANDLE earlier = nullptr;
  if (started == nullptr || !IsEarlierRun(server, started, startedId, &earlier)) return VC_ERROR_WRONG_SERVER;
  if (earlierRun != nullptr) {
    earlierRun->handle = earlier;
    earlierRun->id = server;
  } else {
    CloseHandle(earlier);
  }
  return VC_ERROR_EARLIER_RUN;
}

VcResult WhyEndedAtStart(const wchar_t* name, HANDLE started, DWORD startedId, VcProcess* earlierRun,
                         DWORD* lastError) {
  VcPipe pipe;
  VcPipeInit(&pipe);
  DWORD openError = 0;
  const Waits once = {nullptr, nullptr, GetTickCount(), 0};
  VcResult result = OpenRetrying(&pipe, name, &once, 0, &openError);
  if (result != VC_OK && openError == ERROR_PIPE_BUSY && WaitNamedPipeW(name, kTakenWaitMs)) {
    result = OpenRetrying(&pipe, name, &once, 0, &openError);
  }
  *lastError = 0;
  if (result == VC_OK) {
    result = TellServer(pipe.handle, started, startedId, earlierRun, lastError);
    // A server that cannot be named (XP) holds the pipe all the same.
    if (result == VC_OK) result = VC_ERROR_PIPE_TAKEN;
  } else if (openError == ERROR_PIPE_BUSY) {
    result = VC_ERROR_PIPE_TAKEN;
  } else if (openError != ERROR_FILE_NOT_FOUND) {
    result = VC_ERROR_WRONG_SERVER;  // a pipe that refuses us (access denied) is none of ours
  } else {
    result = MethodLibraryThere() ? VC_ERROR_ENDED_AT_START : VC_ERROR_NO_METHOD_LIBRARY;
  }
  VcPipeClose(&pipe);
  return result;
}

}  // namespace vc_internal
