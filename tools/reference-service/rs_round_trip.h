/* One round trip of the reference service: start the program in the session of the active
 * user, ask it for an identity for the service's fixed connection and SSID, wait for the reply
 * (or for the cancel event, or for the program's end), and leave nothing running. The outcome
 * is one line of text. */
#ifndef RS_ROUND_TRIP_H
#define RS_ROUND_TRIP_H

#include <stddef.h>
#include <windows.h>

#define RS_LINE_PREFIX L"<reference-service> "
#define RS_CONNECTION_NAME "Reference connection"
#define RS_SSID "ReferenceNet"

/* The line's room: the prefix, the words and the longest identity a reply can hold. */
enum { RS_LINE_UNITS = 2304 };

/* Runs round trip `number`; `cancel` abandons it (the service's stop event, manual-reset, so
 * that it stays set for the rest of the stop; an auto-reset event would work for the call
 * too). `line` gets the outcome. 1 when a reply answered the request (whatever its kind), 0 otherwise. */
int RsRoundTrip(const wchar_t* programPath, HANDLE cancel, unsigned number, wchar_t* line, size_t lineUnits);

#endif /* RS_ROUND_TRIP_H */
