// The check's own child processes: one that opens the service pipe as the client library does
// (started with a low-integrity token, it must be refused), and one that only waits (the
// process that the client library is told it started, while another process holds the pipe).
#include "wc_check.h"

#include "veskel_client_win32.h"

int WcChildOpenPipe() {
  VcPipe pipe;
  DWORD error = 0;
  VcPipeInit(&pipe);
  // A busy or not yet listening pipe is tried again; a refusal ends it at once.
  const VcResult opened = VcPipeOpen(&pipe, 30000, &error);
  VcPipeClose(&pipe);
  if (opened == VC_OK) return 0;
  return error != 0 ? static_cast<int>(error) : 0xFFFF;
}

int WcChildWait() {
  Sleep(30000);
  return 0;
}
