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

/* The program that a service started: the handle (SYNCHRONIZE and PROCESS_TERMINATE at least)
 * and its id. Nothing else of the launch is kept open. */
typedef struct VcProcess {
  HANDLE handle; /* null while none */
  DWORD id;
} VcProcess;

#define VC_SESSION_ACTIVE_CONSOLE ((DWORD)0xFFFFFFFF)

/* From a LocalSystem service: starts `programPath` as the user of session `sessionId`
 * (VC_SESSION_ACTIVE_CONSOLE: the active console session) on winsta0\default, with the user's
 * environment, `title` as the start-up title (VC_PROGRAM_TITLE for this release's program),
 * no command line and no handle inherited. VC_OK with `process` filled; VC_ERROR_NO_USER when
 * no user is logged on there; VC_ERROR_SYSTEM (*lastError). Every other handle is closed. */
VcResult VcLaunchInSession(const wchar_t* programPath, const wchar_t* title, DWORD sessionId, VcProcess* process,
                           DWORD* lastError);
/* The same with CreateProcessW, as the caller itself: for callers that are not a service. */
VcResult VcLaunch(const wchar_t* programPath, const wchar_t* title, VcProcess* process, DWORD* lastError);
/* Ends the program (TerminateProcess, then waits up to `waitMs` for it) and closes the handle. */
VcResult VcProcessEnd(VcProcess* process, DWORD waitMs, DWORD* lastError);
/* Closes the handle and leaves the program running. */
void VcProcessClose(VcProcess* process);

/* What one round trip waits on. Only `process` is required. */
typedef struct VcRoundTripOptions {
  const wchar_t* pipeName; /* null: VC_PIPE_NAME */
  HANDLE process;          /* the started program: every wait ends when it ends */
  DWORD processId;         /* the pipe's server must be this process (checked where the system can) */
  HANDLE cancelEvent;      /* optional: set it, from any thread, to abandon the round trip */
  DWORD deadlineMs;        /* optional overall deadline; 0: none (the user's dialog has no limit) */
} VcRoundTripOptions;

/* The whole round trip for one request already built (`request`, `requestSize` bytes): open the
 * pipe (retrying while it is not there or busy), check its server, write, wait for the whole
 * reply, parse it into `reply` (pointing into `buffer`, at least VC_MESSAGE_MAX bytes) and check
 * that it answers the request. The pipe is closed on every path; the program is left to the
 * caller. VC_OK; VC_ERROR_CANCELLED, VC_ERROR_PROGRAM_ENDED, VC_ERROR_WRONG_SERVER,
 * VC_ERROR_TIMEOUT (only with a deadline), VC_ERROR_CLOSED, VC_ERROR_SYSTEM (*lastError),
 * VC_ERROR_MALFORMED_REPLY, VC_ERROR_OTHER_ROAD, VC_ERROR_NOT_ECHOED. */
VcResult VcRoundTrip(const VcRoundTripOptions* options, const uint8_t* request, uint32_t requestSize,
                     uint8_t* buffer, size_t bufferSize, uint32_t* received, VcReply* reply, DWORD* lastError);

/* Fills `info` for CreateProcessAsUserW: cb, lpTitle = `title` (the start-up title of the
 * program's build; it is pointed at, not copied, so keep it alive) and lpDesktop = the
 * interactive desktop "winsta0\default". VC_ERROR_ARGUMENT when a pointer is null. */
VcResult VcFillStartupInfo(STARTUPINFOW* info, const wchar_t* title);

#ifdef __cplusplus
}
#endif

#endif /* VESKEL_CLIENT_WIN32_H */
