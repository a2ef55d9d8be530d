// The three replies to the pending request, built by the reply builders and written on the pipe.
#pragma once

#include "channel/tray_runtime.h"

// Always 1; nothing is written while no client is connected.
int SendFailureReply(PendingRequest* request, TrayRuntime* runtime);

// 0 when the reply would not fit (nothing written), else 1.
int SendIdentityReply(PendingRequest* request, TrayRuntime* runtime);
int SendInteractiveUiReply(PendingRequest* request, TrayRuntime* runtime);
