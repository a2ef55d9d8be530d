// The system's own functions, the table's default.
#include "vc_system.h"

#include <userenv.h>
#include <wtsapi32.h>

#if defined(_MSC_VER)
// What the launch needs beyond kernel32, for a service that links the library with MSVC.
#pragma comment(lib, "wtsapi32.lib")
#pragma comment(lib, "userenv.lib")
#pragma comment(lib, "advapi32.lib")
#endif

namespace vc_internal {

const SystemCalls kSystemCalls = {
    CreateFileW,          WaitForMultipleObjects, GetProcAddress,          WTSGetActiveConsoleSessionId,
    WTSQueryUserToken,    CreateEnvironmentBlock, DestroyEnvironmentBlock, CreateProcessAsUserW,
    CreateProcessW,
};

SystemCalls systemCalls = kSystemCalls;

}  // namespace vc_internal
