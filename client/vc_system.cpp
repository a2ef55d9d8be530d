// The system's own functions, the table's default.
#include "vc_system.h"

#include <userenv.h>
#include <wtsapi32.h>

namespace vc_internal {

const SystemCalls kSystemCalls = {
    CreateFileW,          WaitForMultipleObjects, GetProcAddress,          WTSGetActiveConsoleSessionId,
    WTSQueryUserToken,    CreateEnvironmentBlock, DestroyEnvironmentBlock, CreateProcessAsUserW,
    CreateProcessW,
};

SystemCalls systemCalls = kSystemCalls;

}  // namespace vc_internal
