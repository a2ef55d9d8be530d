// system-file.exe: puts a file into, or removes one from, the system directory as this 32-bit
// process sees it. Under WoW64 a 32-bit process's access to the system directory is redirected
// to the 32-bit one, which is where the program under test looks for its EAP method library, so
// test set-up places the stand-in through this tool instead of guessing the host path.
//
//   system-file.exe put SOURCE NAME     copy SOURCE to <system directory>\NAME (replacing it)
//   system-file.exe remove NAME         delete <system directory>\NAME if it is there
//   system-file.exe where               print the system directory
//
// Exit code 0 on success, 1 on a failed operation, 2 on bad usage.
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

static int SystemPath(const wchar_t* name, wchar_t* path, size_t capacity) {
  UINT length = GetSystemDirectoryW(path, static_cast<UINT>(capacity));
  if (length == 0 || length >= capacity) return 0;
  if (name == nullptr) return 1;
  return _snwprintf(path + length, capacity - length, L"\\%ls", name) > 0 &&
         wcslen(path) + 1 < capacity;
}

int wmain(int argc, wchar_t** argv) {
  wchar_t path[MAX_PATH + 1];
  int result = 2;
  if (argc == 2 && wcscmp(argv[1], L"where") == 0) {
    result = SystemPath(nullptr, path, MAX_PATH) ? (wprintf(L"%ls\n", path), 0) : 1;
  } else if (argc == 4 && wcscmp(argv[1], L"put") == 0) {
    result = SystemPath(argv[3], path, MAX_PATH) && CopyFileW(argv[2], path, FALSE) ? 0 : 1;
  } else if (argc == 3 && wcscmp(argv[1], L"remove") == 0) {
    result = SystemPath(argv[2], path, MAX_PATH) &&
                     (DeleteFileW(path) || GetLastError() == ERROR_FILE_NOT_FOUND)
                 ? 0
                 : 1;
  } else {
    fwprintf(stderr, L"usage: system-file.exe put SOURCE NAME | remove NAME | where\n");
  }
  if (result == 1) fwprintf(stderr, L"system-file: %ls failed (error %lu)\n", argv[1], GetLastError());
  return result;
}
