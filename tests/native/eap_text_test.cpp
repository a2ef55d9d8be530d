// The identity call's result line and the library path, both composed without the platform:
// cutting, number formats, "(null)", and every directory the loader must refuse.
#include <gtest/gtest.h>

#include <string>

#include "eap/identity_line.h"
#include "eap/library_path.h"

namespace {

// Compares whole composed strings with literals, for the identity result line and for the library
// path. Line formats into a buffer of the maximum length plus a terminator, checks that the
// returned length is where the text ends, and hands the text to the tests as a string. The path
// test plays the platform's part: it puts a directory into a zeroed buffer, reports a length that
// may not match it, and has the path completed in place.
std::wstring Line(uint32_t typeId, uint32_t result, const wchar_t* identity, uint32_t userDataSize) {
  wchar_t storage[IDENTITY_LINE_UNITS + 1];
  size_t length = FormatIdentityResultLine(storage, typeId, result, identity, userDataSize);
  EXPECT_EQ(length, std::wstring(storage).size());
  return storage;
}

TEST(IdentityResultLine, CarriesEveryValueInOrder) {
  EXPECT_EQ(Line(13, 0, L"alice", 5),
            L"<tray@1221> RasEapGetIdentity for eap type 13: Error code: 0, Identity = alice, "
            L"pdwSizeOfUserDataOut=5");
}

TEST(IdentityResultLine, NullIdentityShowsAsNullPlaceholder) {
  EXPECT_EQ(Line(25, 1223, nullptr, 0),
            L"<tray@1221> RasEapGetIdentity for eap type 25: Error code: 1223, Identity = (null), "
            L"pdwSizeOfUserDataOut=0");
}

TEST(IdentityResultLine, ErrorCodeAndSizeAreSigned) {
  // 0x80070005 is 2147942405 unsigned; read as signed it is 2147942405 - 4294967296 = -2147024891.
  // An empty identity prints as nothing, unlike a null one.
  std::wstring line = Line(13, 0x80070005u, L"", 0xFFFFFFFFu);
  EXPECT_EQ(line,
            L"<tray@1221> RasEapGetIdentity for eap type 13: Error code: -2147024891, Identity = , "
            L"pdwSizeOfUserDataOut=-1");
}

TEST(IdentityResultLine, LongIdentityCutsTheLineTo255Units) {
  std::wstring identity(400, L'x');
  std::wstring line = Line(13, 0, identity.c_str(), 7);
  std::wstring head = L"<tray@1221> RasEapGetIdentity for eap type 13: Error code: 0, Identity = ";
  // Fatal on failure, because substr below throws if the line is shorter than head. head takes 73
  // units, so 182 of the 400 x remain and the size at the end is lost.
  ASSERT_EQ(line.size(), 255u);
  EXPECT_EQ(line.substr(0, head.size()), head);
  EXPECT_EQ(line.substr(head.size()), std::wstring(255 - head.size(), L'x'));
}

TEST(IdentityResultLine, LineOfExactly255UnitsIsKeptWhole) {
  std::wstring head = L"<tray@1221> RasEapGetIdentity for eap type 13: Error code: 0, Identity = ";
  std::wstring tail = L", pdwSizeOfUserDataOut=7";
  // 73 units of head and 24 of tail leave 158 for the identity, which fills the line exactly.
  std::wstring identity(255 - head.size() - tail.size(), L'y');
  std::wstring line = Line(13, 0, identity.c_str(), 7);
  EXPECT_EQ(line, head + identity + tail);
}

struct PathCase {
  const char* name;
  std::wstring directory;  // what the platform wrote
  size_t reported;         // the length it reported
  size_t capacity;
  bool ok;
  std::wstring expected;
};

TEST(SystemLibraryPath, CompletesOnlyWholeAbsoluteDirectories) {
  const std::wstring fits(260 - 12, L'd');  // "C:" + ... + "\rastls.dll" + terminator = 260
  // 3 + 245 = 248 units; the 11 of the file name with its backslash and the terminator make 260.
  const std::wstring longDir = L"C:\\" + fits.substr(3);
  const PathCase cases[] = {
      {"system directory", L"C:\\windows\\system32", 19, 260, true, L"C:\\windows\\system32\\rastls.dll"},
      {"UNC directory", L"\\\\server\\share", 14, 260, true, L"\\\\server\\share\\rastls.dll"},
      {"no directory (0)", L"", 0, 260, false, L""},
      {"needs a bigger buffer", L"", 300, 260, false, L""},
      {"length equal to buffer", L"", 260, 260, false, L""},
      {"length not where the text ends", L"C:\\windows", 5, 260, false, L""},
      {"relative directory", L"windows\\system32", 16, 260, false, L""},
      {"drive-relative directory", L"C:windows", 9, 260, false, L""},
      {"just fits", longDir, longDir.size(), 260, true, longDir + L"\\rastls.dll"},
      {"one unit too long", longDir + L"d", longDir.size() + 1, 260, false, L""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring buffer(c.capacity, L'\0');
    // The zero fill supplies the terminator, so a directory here must be shorter than capacity.
    std::copy(c.directory.begin(), c.directory.end(), buffer.begin());
    int ok = CompleteSystemLibraryPath(&buffer[0], c.capacity, c.reported, L"\\rastls.dll");
    EXPECT_EQ(ok != 0, c.ok);
    // A refusal must also empty the buffer, or the bare directory would be left behind as if it
    // were a path.
    EXPECT_EQ(std::wstring(buffer.c_str()), c.expected);
  }
}

}  // namespace
