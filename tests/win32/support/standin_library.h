// Fixture for tests that load the stand-in EAP method library in-process: a private directory
// that holds one build variant as rastls.dll, the loader's system-directory seam pointed at it,
// a fresh call journal there, and the scripted-mode environment.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "standin.h"

// Copies the variant (a STANDIN_FILE_* name, from the directory of the test program) into a
// fresh directory as rastls.dll (or leaves it empty for a null variant), points the loader at
// that directory and starts an empty journal. Scripted mode is on, every other script
// variable unset. False when the variant cannot be copied.
bool StandinUse(const wchar_t* variantFile);
// Restores the system directory for the loader, unsets the stand-in's variables and removes
// the directory.
void StandinRelease();
// The full path of the rastls.dll that StandinUse placed.
std::wstring StandinLibraryPath();
// Empties the journal (the library may stay loaded).
void StandinJournalClear();
// The journal's lines so far, and the lines that begin with `event`.
std::vector<std::string> StandinJournal();
std::vector<std::string> StandinJournalEvents(const char* event);
// Sets (or, for null, unsets) one of the stand-in's environment variables.
void StandinSet(const wchar_t* name, const wchar_t* value);
// The value of `key=` in a journal line ("" when absent); values end at the next space,
// except quoted texts, which are returned with their quotes.
std::string JournalField(const std::string& line, const char* key);
