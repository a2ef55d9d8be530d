/* The service side's client library, Win32 part: the client end of the service pipe (open with
 * retries, write a request whole, read one reply with a deadline) and the STARTUPINFOW for
 * starting the program in the user's session. Starting it (CreateProcessAsUserW with the user's
 * token) stays with the caller: nothing here starts a process.
 *
 * The VcPipe record owns its two handles; VcPipeClose releases them. */
#ifndef VESKEL_CLIENT_WIN32_H
#define VESKEL_CLIENT_WIN32_H

#include <windows.h>

#include "veskel_client.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VC_PIPE_NAME L"\\\\.\\pipe\\MIRU_DOT1X_NAME_PIPE"
#define VC_INTERACTIVE_DESKTOP L"winsta0\\default"

typedef struct VcPipe {
  HANDLE handle; /* INVALID_HANDLE_VALUE while not open */
  HANDLE event;  /* the OVERLAPPED event of every read and write; null until first needed */
} VcPipe;

/* Both handles unset; call before anything else. */
void VcPipeInit(VcPipe* pipe);

/* Opens VC_PIPE_NAME, retrying until it exists and is free, for at most `timeoutMs`.
 * VC_OK; VC_ERROR_TIMEOUT (the last open's error in *lastError); VC_ERROR_SYSTEM. */
VcResult VcPipeOpen(VcPipe* pipe, DWORD timeoutMs, DWORD* lastError);
/* The same for pipe `name`, pausing `pauseMs` between tries while it does not exist. */
VcResult VcPipeOpenNamed(VcPipe* pipe, const wchar_t* name, DWORD timeoutMs, DWORD pauseMs, DWORD* lastError);

/* Writes the `size` bytes in one write, done within `timeoutMs` (cancelled otherwise).
 * VC_OK only when every byte went; VC_ERROR_TIMEOUT, VC_ERROR_CLOSED or VC_ERROR_SYSTEM. */
VcResult VcPipeWrite(VcPipe* pipe, const uint8_t* bytes, uint32_t size, DWORD timeoutMs, DWORD* lastError);

/* One read of at most `want` bytes, done within `timeoutMs` (cancelled otherwise; bytes that
 * came just before the cancel count as done). `*got` says how many came. VC_OK,
 * VC_ERROR_TIMEOUT, VC_ERROR_CLOSED or VC_ERROR_SYSTEM. VcPipeReadReply is built on it. */
VcResult VcPipeRead(VcPipe* pipe, uint8_t* into, uint32_t want, DWORD timeoutMs, uint32_t* got, DWORD* lastError);

/* Reads one reply into `buffer` (`bufferSize` at least VC_MESSAGE_MAX): the header, then up to
 * its totalLength (never past 4096 bytes, never into a next message), all within `timeoutMs`.
 * `*received` says how many bytes came, in every case. VC_OK when the reply is whole (then
 * give the bytes to VcParseReply); VC_ERROR_TIMEOUT: the pending read has been cancelled and
 * the pipe closed; VC_ERROR_CLOSED; VC_ERROR_SYSTEM. */
VcResult VcPipeReadReply(VcPipe* pipe, uint8_t* buffer, size_t bufferSize, uint32_t* received, DWORD timeoutMs,
                         DWORD* lastError);
/* The same without closing the pipe on a time-out (to wait again for the same reply). */
VcResult VcPipeReceiveReply(VcPipe* pipe, uint8_t* buffer, size_t bufferSize, uint32_t* received,
                            DWORD timeoutMs, DWORD* lastError);

/* Closes our end and the event (a no-op for what is not open). */
void VcPipeClose(VcPipe* pipe);

/* Fills `info` for CreateProcessAsUserW: cb, lpTitle = `title` (the start-up title of the
 * program's build; it is pointed at, not copied, so keep it alive) and lpDesktop = the
 * interactive desktop "winsta0\default". VC_ERROR_ARGUMENT when a pointer is null. */
VcResult VcFillStartupInfo(STARTUPINFOW* info, const wchar_t* title);

#ifdef __cplusplus
}
#endif

#endif /* VESKEL_CLIENT_WIN32_H */
