// Signals a worker event by name: the window procedure and intake keep no event handles.
#include "worker/event_names.h"

#include "common/diag.h"

int SignalNamedEvent(const wchar_t* name, const wchar_t* lineWhenOpened) {
  HANDLE event = OpenEventW(EVENT_OPEN_ACCESS, FALSE, name);
  if (event == nullptr) return 0;
  if (lineWhenOpened != nullptr) DiagLine(lineWhenOpened);
  const int result = SetEvent(event) ? 1 : 0;
  CloseHandle(event);
  return result;
}
