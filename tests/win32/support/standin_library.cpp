// The stand-in library fixture: a private copy of one variant, the loader's seam, the journal.
#include "support/standin_library.h"

#include <stdio.h>

#include "eap/system_directory.h"

// Gives each test a private directory that passes for the system directory while the loader looks
// for its library. StandinUse creates it and fills this path, which the lookup, the library path
// and the journal path all read. Tests then script the library through environment variables and
// read back the lines in the journal. StandinRelease undoes all of it and empties the path.
static std::wstring standinDirectory;

static UINT WINAPI StandinDirectoryLookup(LPWSTR buffer, UINT size) {
  // Answers as GetSystemDirectoryW does: a path of 20 characters returns 21, the size needed with
  // its null, for a buffer of 20, but is copied and returns 20 for a buffer of 21.
  if (standinDirectory.size() >= size) return static_cast<UINT>(standinDirectory.size() + 1);
  memcpy(buffer, standinDirectory.c_str(), (standinDirectory.size() + 1) * sizeof(WCHAR));
  return static_cast<UINT>(standinDirectory.size());
}

static std::wstring JournalPath() { return standinDirectory + L"\\journal.txt"; }

void StandinSet(const wchar_t* name, const wchar_t* value) { SetEnvironmentVariableW(name, value); }

static void UnsetScript() {
  const wchar_t* names[] = {STANDIN_ENV_IDENTITY_RESULT, STANDIN_ENV_USERDATA, STANDIN_ENV_IDENTITY,
                            STANDIN_ENV_UI_RESULT, STANDIN_ENV_UI_OUTPUT};
  for (const wchar_t* name : names) StandinSet(name, nullptr);
}

bool StandinUse(const wchar_t* variantFile) {
  static unsigned serial;
  WCHAR temp[MAX_PATH] = {};
  WCHAR name[64];
  // Whatever an earlier use left (a test that failed before its release) goes first.
  StandinRelease();
  GetTempPathW(MAX_PATH, temp);
  // Process ids come back soon under Wine: the tick tells this process's directory apart from
  // one that an earlier process of the same id left behind.
  _snwprintf(name, 63, L"veskel-eap-%lu-%lu-%u", GetCurrentProcessId(), GetTickCount(), ++serial);
  name[63] = 0;
  standinDirectory = std::wstring(temp) + name;
  if (!CreateDirectoryW(standinDirectory.c_str(), nullptr)) {
    standinDirectory.clear();
    return false;
  }
  if (variantFile != nullptr) {
    WCHAR self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring source(self);
    source.resize(source.rfind(L'\\') + 1);
    source += variantFile;
    if (!CopyFileW(source.c_str(), StandinLibraryPath().c_str(), FALSE)) return false;
  }
  EapSetSystemDirectoryLookup(StandinDirectoryLookup);
  StandinSet(STANDIN_ENV_JOURNAL, JournalPath().c_str());
  StandinSet(STANDIN_ENV_MODE, L"script");
  UnsetScript();
  return true;
}

void StandinRelease() {
  EapSetSystemDirectoryLookup(nullptr);
  StandinSet(STANDIN_ENV_JOURNAL, nullptr);
  StandinSet(STANDIN_ENV_MODE, nullptr);
  UnsetScript();
  // With an empty path the deletions below would aim at the root of the current drive.
  if (standinDirectory.empty()) return;
  // RemoveDirectoryW takes only an empty directory, so both files go first.
  DeleteFileW(StandinLibraryPath().c_str());
  DeleteFileW(JournalPath().c_str());
  RemoveDirectoryW(standinDirectory.c_str());
  standinDirectory.clear();
}

std::wstring StandinLibraryPath() { return standinDirectory + L"\\rastls.dll"; }

void StandinJournalClear() { DeleteFileW(JournalPath().c_str()); }

std::vector<std::string> StandinJournal() {
  std::vector<std::string> lines;
  FILE* file = _wfopen(JournalPath().c_str(), L"rb");
  if (file == nullptr) return lines;
  std::string text;
  char chunk[4096];
  size_t count = 0;
  while ((count = fread(chunk, 1, sizeof(chunk), file)) > 0) text.append(chunk, count);
  (void)fclose(file);
  size_t start = 0;
  // Only lines ended by a newline count: "a\nb" gives just "a".
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

std::vector<std::string> StandinJournalEvents(const char* event) {
  std::vector<std::string> matching;
  std::string prefix = std::string(event) + " ";
  for (const std::string& line : StandinJournal()) {
    if (line.compare(0, prefix.size(), prefix) == 0) matching.push_back(line);
  }
  return matching;
}

std::string JournalField(const std::string& line, const char* key) {
  // The leading space keeps the key "size" from matching inside "outsize=".
  std::string needle = std::string(" ") + key + "=";
  size_t at = line.find(needle);
  if (at == std::string::npos) return "";
  at += needle.size();
  size_t end = 0;
  if (line[at] == '"') {
    for (end = at + 1; end < line.size() && line[end] != '"'; ++end) {
      // Steps over the escaped character, so a \" inside the text does not end it.
      if (line[end] == '\\') ++end;
    }
    return line.substr(at, end + 1 - at);
  }
  end = line.find(' ', at);
  return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}
