/* Where the reference service says what happened: every line goes to the Application event log
 * (source RS_SERVICE_NAME) and to the debugger output, the same text in both. The record owns
 * the event source handle. And the system's text for an error, for those lines and for the
 * command line's complaints on stderr. */
#ifndef RS_REPORT_H
#define RS_REPORT_H

#include <stddef.h>
#include <windows.h>

typedef struct RsReport {
  HANDLE eventSource; /* null when the event log cannot be reached: the debugger line still goes */
} RsReport;

void RsReportOpen(RsReport* report, const wchar_t* sourceName);
/* One line; `isError` picks the event type (error or information). */
void RsReportLine(RsReport* report, const wchar_t* line, int isError);
void RsReportClose(RsReport* report);

/* "ERROR: TEXT": the number and the system's message for it (FormatMessageW, English where the
 * system has it, else its own language), into `out`; the number alone when the system has no
 * text for it. Returns `out`. */
const wchar_t* RsSystemText(DWORD error, wchar_t* out, size_t units);
enum { RS_SYSTEM_TEXT_UNITS = 320 };
/* A line on stderr: `what` failed, and GetLastError()'s number and text: "WHAT (error ERROR: TEXT)". */
void RsComplain(const wchar_t* what);

#endif /* RS_REPORT_H */
