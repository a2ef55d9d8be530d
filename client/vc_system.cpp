// The system's own functions: the table of the shipped library, constant; the test build's
// copy of it is writable.
#include "vc_system.h"

#include <userenv.h>

namespace vc_internal {

#ifdef VC_SYSTEM_SEAM
#define VC_SYSTEM_TABLE kSystemCalls
#else
#define VC_SYSTEM_TABLE systemCalls
#endif

extern const SystemCalls VC_SYSTEM_TABLE = {
    CreateFileW,
    WaitForMultipleObjects,
    GetProcAddress,
    WTSGetActiveConsoleSessionId,
    WTSEnumerateSessionsW,
    WTSFreeMemory,
    WTSQueryUserToken,
    CreateEnvironmentBlock,
    DestroyEnvironmentBlock,
    CreateProcessAsUserW,
    CreateProcessW,
#ifdef _WIN64
    GetSystemWow64DirectoryW,
#else
    GetSystemDirectoryW,
#endif
};

#ifdef VC_SYSTEM_SEAM
SystemCalls systemCalls = kSystemCalls;
#endif

}  // namespace vc_internal
