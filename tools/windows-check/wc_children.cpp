// The check's own child process that opens the service pipe (started with a low-integrity
// token, it must be refused).
#include "wc_check.h"

#include "veskel_client_win32.h"

HANDLE WcOpenServicePipe(DWORD* error) {
  HANDLE pipe = CreateFileW(VC_PIPE_NAME, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  *error = pipe == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  return pipe;
}

int WcChildOpenPipe() {
  const DWORD start = GetTickCount();
  DWORD error = ERROR_TIMEOUT;
  // A pipe that is busy or not there yet is tried again; a refusal ends it at once.
  for (;;) {
    HANDLE pipe = WcOpenServicePipe(&error);
    if (pipe != INVALID_HANDLE_VALUE) {
      CloseHandle(pipe);
      return 0;
    }
    if ((error != ERROR_PIPE_BUSY && error != ERROR_FILE_NOT_FOUND) || GetTickCount() - start >= 30000) break;
    Sleep(100);
  }
  return static_cast<int>(error);
}
