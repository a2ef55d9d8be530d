// Storage of the process-wide start-up values.
#include "main/app_globals.h"

HINSTANCE AppInstance;
HANDLE AppQuitEvent;
HANDLE AppRunOverEvent;
