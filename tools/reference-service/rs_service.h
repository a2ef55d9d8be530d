/* The reference service as the service manager runs it: the dispatcher, the service's main
 * function, its control handler and the loop that runs one round trip per control code
 * RS_CONTROL_ROUND_TRIP, one after the other, until the service stops. */
#ifndef RS_SERVICE_H
#define RS_SERVICE_H

#include <windows.h>

#define RS_SERVICE_NAME L"VeskelReference"
#define RS_CONTROL_ROUND_TRIP 128

/* Connects this process to the service manager and runs the service until it stops.
 * 0 when the process was not started by the service manager (the dispatcher's error printed). */
int RsServiceRun(const wchar_t* programPath);

#endif /* RS_SERVICE_H */
