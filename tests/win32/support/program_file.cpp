// Finds the program file beside the running test program.
#include "support/program_file.h"

#include <windows.h>

std::wstring ProgramFileBesideTest() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  std::wstring exe(path, length);
  exe.erase(exe.find_last_of(L"\\/") + 1);
  return exe + L"VeskelTray.exe";
}
