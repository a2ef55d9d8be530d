// The stand-in EAP method library refuses to load outside Wine: a variant that looks for an
// ntdll export nobody has (as on a real system) fails LoadLibrary with its DllMain's refusal and
// writes its one line; the shipped variant loads here. The line is caught in-process where the
// system raises it (OutputDebugString raises DBG_PRINTEXCEPTION_C before any monitor sees it).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "standin.h"
#include "support/program_file.h"

namespace {

std::string g_lines;  // what OutputDebugStringA wrote while a test listened

LONG CALLBACK CatchDebugLine(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  if (record->ExceptionCode == DBG_PRINTEXCEPTION_C && record->NumberParameters >= 2) {
    // The length counts the text's terminating zero.
    const char* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
    size_t length = static_cast<size_t>(record->ExceptionInformation[0]);
    while (length > 0 && text[length - 1] == '\0') --length;
    g_lines.append(text, length);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

struct Loaded {
  HMODULE module;
  DWORD error;
  std::string lines;
};

Loaded LoadListening(const wchar_t* file) {
  g_lines.clear();
  void* handler = AddVectoredExceptionHandler(1, CatchDebugLine);
  Loaded loaded = {LoadLibraryW(FileBesideTest(file).c_str()), GetLastError(), std::string()};
  if (handler != nullptr) RemoveVectoredExceptionHandler(handler);
  loaded.lines = g_lines;
  return loaded;
}

TEST(StandinWineOnly, OutsideWineItRefusesToLoadWithOneLine) {
  Loaded loaded = LoadListening(STANDIN_FILE_NOT_WINE);
  EXPECT_EQ(loaded.module, nullptr);
  EXPECT_EQ(loaded.error, static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  EXPECT_EQ(loaded.lines, std::string(STANDIN_REFUSED_LINE) + "\n");
  if (loaded.module != nullptr) FreeLibrary(loaded.module);
}

TEST(StandinWineOnly, UnderWineTheShippedVariantLoadsQuietly) {
  Loaded loaded = LoadListening(STANDIN_FILE_DEFAULT);
  EXPECT_NE(loaded.module, nullptr);
  EXPECT_EQ(loaded.lines.find("refused"), std::string::npos);
  if (loaded.module != nullptr) FreeLibrary(loaded.module);
}

}  // namespace
