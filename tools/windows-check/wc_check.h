// windows-check.exe: the record every check writes into, the line format, and the check groups.
//
// One line per check, to stdout and to the report file alike: "STATUS area: what was measured",
// and for FAIL and WARN " -- what to do". The record owns the report file's handle and counts
// the FAIL lines; the exit code is 0 only when none was written.
#pragma once

#include <windows.h>

enum WcStatus { WC_PASS, WC_FAIL, WC_WARN, WC_INFO };

struct WcCheck {
  HANDLE report;               // the report file, INVALID_HANDLE_VALUE when none could be made
  int failures;                // FAIL lines written
  int underWine;               // 1 when ntdll names a Wine version: the lines say what Wine cannot show
  int service;                 // --service: the elevated round trip through the reference service
  WCHAR self[MAX_PATH];        // this exe's full path (its child modes run it again)
  WCHAR program[MAX_PATH];     // the installed program's full path
  int programFound;            // 1 when `program` names a file
};

// One line; `todo` (may be null) follows " -- " on FAIL and WARN lines only.
void WcLine(WcCheck* check, WcStatus status, const wchar_t* todo, const wchar_t* format, ...);
// What Wine cannot show, said on the line when the check runs under Wine (else empty).
const wchar_t* WcWineNote(const WcCheck* check, const wchar_t* note);

// `from` into `to` (`units` with its terminator), cut to fit; `to` always ends with a NUL.
void WcCopyText(wchar_t* to, size_t units, const wchar_t* from);

// A function of a system DLL loaded by its full system directory path only (null when absent).
void* WcSystemProc(const wchar_t* dll, const char* name);

// The token information classes of Windows Vista and later (the build's headers target XP).
enum { WC_TOKEN_ELEVATION = 20, WC_TOKEN_INTEGRITY_LEVEL = 25 };
// `token`'s integrity level (its label's last RID): 1 with `*rid`, 0 when it has none (before
// Windows Vista), the error in GetLastError.
int WcIntegrityRid(HANDLE token, DWORD* rid);

void WcCheckMachine(WcCheck* check);
void WcCheckEapLibrary(WcCheck* check);
void WcCheckShell(WcCheck* check);
void WcCheckProgram(WcCheck* check);
void WcCheckPipe(WcCheck* check);
void WcCheckService(WcCheck* check);

// The child mode that the pipe checks start (this exe again, with one argument).
#define WC_CHILD_OPEN_PIPE L"--child-open-pipe"
// Opens the service pipe (trying again for 30 s while it is busy or not there); the exit code
// is 0 when it opened, else the open's error.
int WcChildOpenPipe();
