/* The reference service's lines: one event log entry and one debugger line each. */
#include "rs_report.h"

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
