// Finds the program file beside the running test program.
#include "support/program_file.h"

#include <windows.h>

// Builds paths beside the running executable by cutting its module path after the last separator;
// a path that fills MAX_PATH counts as unreadable.
std::wstring FileBesideTest(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  std::wstring file(path, length);
  file.erase(file.find_last_of(L"\\/") + 1);
  return file + name;
}

std::wstring ProgramFileBesideTest() { return FileBesideTest(L"VeskelTray.exe"); }
