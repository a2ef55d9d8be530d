// Creates the one server instance of the service pipe with the properties the service expects,
// refusing remote clients wherever the system knows how.
#pragma once

#include <windows.h>

// The pipe as the service expects it: duplex, first instance only, overlapped, byte mode,
// 255 instances, 4096-byte buffers, default time-out. `attributes` carries the DACL and says
// that the handle is not inherited. Remote clients are refused with PIPE_REJECT_REMOTE_CLIENTS;
// a system that rejects that flag as an invalid parameter (Windows XP) gets the pipe without
// it. INVALID_HANDLE_VALUE on failure, with the system's last error.
HANDLE CreateServicePipe(SECURITY_ATTRIBUTES* attributes);

// Test seam: the function that creates the pipe (null restores CreateNamedPipeW), so that a
// test can see the arguments and make a call fail the way an older system would.
typedef HANDLE(WINAPI* CreateNamedPipeFunction)(LPCWSTR, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                                                LPSECURITY_ATTRIBUTES);
void PipeCreateSetFunction(CreateNamedPipeFunction function);
