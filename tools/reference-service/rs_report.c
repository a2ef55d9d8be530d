/* The reference service's lines: one event log entry and one debugger line each. */
#include "rs_report.h"

#include <stdio.h>

/* Registers an event source into the caller's record, writes each line through it and then to the
   debugger, and releases it on close; a null handle skips only the event log part. */
enum { RS_EVENT_INFORMATION = 1, RS_EVENT_ERROR = 2 };

void RsReportOpen(RsReport* report, const wchar_t* sourceName) {
  report->eventSource = RegisterEventSourceW(NULL, sourceName);
}

void RsReportLine(RsReport* report, const wchar_t* line, int isError) {
  if (report->eventSource != NULL) {
    const wchar_t* strings[1];
    strings[0] = line;
    ReportEventW(report->eventSource, (WORD)(isError ? EVENTLOG_ERROR_TYPE : EVENTLOG_INFORMATION_TYPE), 0,
                 isError ? RS_EVENT_ERROR : RS_EVENT_INFORMATION, NULL, 1, 0, strings, NULL);
  }
  OutputDebugStringW(line);
}

void RsReportClose(RsReport* report) {
  if (report->eventSource != NULL) DeregisterEventSource(report->eventSource);
  /* A repeated close then does nothing, and later lines go to the debugger alone. */
  report->eventSource = NULL;
}

const wchar_t* RsSystemText(DWORD error, wchar_t* out, size_t units) {
  const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  wchar_t text[RS_SYSTEM_TEXT_UNITS - 16];
  DWORD length = FormatMessageW(flags, NULL, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text,
                                sizeof text / sizeof text[0], NULL);
  if (length == 0) length = FormatMessageW(flags, NULL, error, 0, text, sizeof text / sizeof text[0], NULL);
  /* The system's text ends with a line break. */
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ')) --length;
  text[length] = L'\0';
  if (length == 0) {
    swprintf(out, units, L"%lu", (unsigned long)error);
  } else {
    swprintf(out, units, L"%lu: %ls", (unsigned long)error, text);
  }
  return out;
}

void RsComplain(const wchar_t* what) {
  wchar_t why[RS_SYSTEM_TEXT_UNITS];
  const DWORD error = GetLastError();
  fwprintf(stderr, L"%ls (error %ls)\n", what, RsSystemText(error, why, RS_SYSTEM_TEXT_UNITS));
}
