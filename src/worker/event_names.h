// Names of the program's named objects, and the one way other threads signal the worker:
// open a named event by name, set it, close it at once.
#pragma once

#include <windows.h>

#define PIPE_NAME L"\\\\.\\pipe\\MIRU_DOT1X_NAME_PIPE"

#define EVENT_PIPE_CONNECT L"DOT1X_NAMED_PIPE_CONNECT"
#define EVENT_PIPE_WRITE L"DOT1X_NAMED_PIPE_WRITE"
#define EVENT_PIPE_READ L"DOT1X_NAMED_PIPE_READ"
#define EVENT_GET_IDENTITY L"DOT1X_GET_IDENTITY"
#define EVENT_BALLOON_HIDE L"VESKEL_BALLOON_HIDE"

// What openers outside the creator ask for: wait and set, nothing else.
#define EVENT_OPEN_ACCESS (SYNCHRONIZE | EVENT_MODIFY_STATE)

// Opens the named event (not inheritable); if it opens, writes `lineWhenOpened` (when not
// null), sets the event and closes the handle. 1 when the event was opened and set, else 0.
int SignalNamedEvent(const wchar_t* name, const wchar_t* lineWhenOpened);
