// The EAP method library's own time: the probe loads the library the program would load and
// times the identity call the program makes on a click, with the same inputs.
#pragma once

// Loads rastls.dll from the system directory and times `count` RasEapGetIdentity calls for
// PEAP, each with its RasEapFreeMemory calls; prints their median and minimum. 1 on success.
int TimeStandinIdentity(int count);
