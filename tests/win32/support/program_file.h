// Test fixture: the program file, which the build puts beside the test programs in bin/.
#pragma once

#include <string>

// The full path of `name` in this test program's directory; empty when this program's own
// path cannot be read.
std::wstring FileBesideTest(const wchar_t* name);
// The same for VeskelTray.exe.
std::wstring ProgramFileBesideTest();
