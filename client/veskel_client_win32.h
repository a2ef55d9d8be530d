/* The service side's client library, Win32 part: starting the program (into the user's
 * session from a LocalSystem service, or as the caller), the whole round trip in one call
 * (open, check the server, write, wait for the reply, parse and check it, with a cancel event
 * and no fixed deadline), and the single steps it is made of: the client end of the service
 * pipe and the STARTUPINFOW.
 *
 * Calling convention: every call is __cdecl (VC_CALL), also where the caller's default is
 * __stdcall (/Gz, -mrtd).
 *
 * Threads: a VcPipe or VcProcess record is used by one thread at a time (the one that started
 * an I/O on a pipe is the one that finishes or cancels it, always inside the same call). Each
 * call on its own records may run on any thread. VcRoundTrip runs on the caller's thread until
 * it is done; from any other thread, set its cancel event to end it early. Nothing here keeps
 * state between calls but the records.
 *
 * Linking: the static library needs kernel32, advapi32, wtsapi32 and userenv, named on the
 * link of the program that uses it (with MSVC too). The program's start-up title is VC_PROGRAM_TITLE
 * (veskel_client_title.h, generated with the release). */
#ifndef VESKEL_CLIENT_WIN32_H
#define VESKEL_CLIENT_WIN32_H

#include <windows.h>

#include "veskel_client.h"
#include "veskel_client_title.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VC_PIPE_NAME L"\\\\.\\pipe\\MIRU_DOT1X_NAME_PIPE"
#define VC_INTERACTIVE_DESKTOP L"winsta0\\default"

/* The client end of the pipe. Treat the fields as the library's: read `handle` if you must,
 * change none of them. VcPipeClose releases both handles. */
typedef struct VcPipe {
  HANDLE handle;    /* INVALID_HANDLE_VALUE while not open */
  HANDLE event;     /* the OVERLAPPED event of every read and write; null until first needed */
  uint32_t partial; /* bytes of a reply not yet whole, already in the caller's buffer */
} VcPipe;

/* Both handles unset; call before anything else. A null pointer is ignored. */
void VC_CALL VcPipeInit(VcPipe* pipe);

/* Opens VC_PIPE_NAME, retrying while it does not exist yet or is taken by another client, for
 * at most `timeoutMs`. Any other error (access denied among them) ends it at once. A pipe the
 * record still holds open is closed first. The open lets the server identify the caller but
 * not impersonate it (SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION). VC_OK (*lastError 0);
 * VC_ERROR_TIMEOUT (the last open's error in *lastError); VC_ERROR_SYSTEM (*lastError). */
VcResult VC_CALL VcPipeOpen(VcPipe* pipe, DWORD timeoutMs, DWORD* lastError);
/* The same for pipe `name`, pausing `pauseMs` between tries while it does not exist. */
VcResult VC_CALL VcPipeOpenNamed(VcPipe* pipe, const wchar_t* name, DWORD timeoutMs, DWORD pauseMs,
                                 DWORD* lastError);

/* Checks that the open pipe's server is process `processId` (the program you started), with
 * GetNamedPipeServerProcessId. On another server the pipe is closed at once, before a byte is
 * written: VC_ERROR_WRONG_SERVER. VC_ERROR_SYSTEM (closed too) when the system cannot say.
 * On Windows XP, which has no such call, nothing is checked: VC_OK. */
VcResult VC_CALL VcPipeCheckServer(VcPipe* pipe, DWORD processId, DWORD* lastError);

/* Writes the `size` bytes in one write, done within `timeoutMs` (INFINITE: no limit; cancelled
 * otherwise). VC_OK only when every byte went; VC_ERROR_TIMEOUT, VC_ERROR_CLOSED or
 * VC_ERROR_SYSTEM (a failed wait included). */
VcResult VC_CALL VcPipeWrite(VcPipe* pipe, const uint8_t* bytes, uint32_t size, DWORD timeoutMs, DWORD* lastError);

/* One read of at most `want` bytes, done within `timeoutMs` (cancelled otherwise; bytes that
 * came just before the cancel count as done). `*got` says how many came. VC_OK,
 * VC_ERROR_TIMEOUT, VC_ERROR_CLOSED (also when the pipe broke as the read was cancelled) or
 * VC_ERROR_SYSTEM (a failed wait included). */
VcResult VC_CALL VcPipeRead(VcPipe* pipe, uint8_t* into, uint32_t want, DWORD timeoutMs, uint32_t* got,
                            DWORD* lastError);

/* Reads one reply into `buffer` (`bufferSize` at least VC_MESSAGE_MAX): the header, then up to
 * its totalLength (never past 4096 bytes, never into a next message), within `timeoutMs`.
 * `*received` says how many bytes of the reply are in the buffer, in every case. VC_OK when
 * the reply is whole (then give the bytes to VcParseReply); VC_ERROR_TIMEOUT: the pending read
 * has been cancelled and the pipe closed; VC_ERROR_CLOSED; VC_ERROR_SYSTEM. */
VcResult VC_CALL VcPipeReadReply(VcPipe* pipe, uint8_t* buffer, size_t bufferSize, uint32_t* received,
                                 DWORD timeoutMs, DWORD* lastError);
/* The same without closing the pipe on a time-out: call it again with the same buffer to wait
 * on for the same reply; it goes on where the last call stopped. */
VcResult VC_CALL VcPipeReceiveReply(VcPipe* pipe, uint8_t* buffer, size_t bufferSize, uint32_t* received,
                                    DWORD timeoutMs, DWORD* lastError);

/* Closes our end and the event (a no-op for what is not open, and for a null pointer). */
void VC_CALL VcPipeClose(VcPipe* pipe);

/* The program that was started: its handle (all access) and id. Nothing else of the launch
 * is kept open. End it with VcProcessEnd, or let it run and VcProcessClose the handle. */
typedef struct VcProcess {
  HANDLE handle; /* null while none */
  DWORD id;
} VcProcess;

#define VC_SESSION_ACTIVE_CONSOLE ((DWORD)0xFFFFFFFF)

/* From a LocalSystem service: starts `programPath` as the user of session `sessionId`
 * (VC_SESSION_ACTIVE_CONSOLE: the session attached to the console) on winsta0\default, with
 * the user's own environment (not the service's), `title` as the start-up title
 * (VC_PROGRAM_TITLE for this release's program), no command line and no handle inherited.
 * VC_OK with `process` filled; VC_ERROR_NO_USER when nobody is logged on there (no console
 * session, or the session has no user); VC_ERROR_SYSTEM (*lastError). The user's token and
 * environment and the thread handle are closed on every path. */
VcResult VC_CALL VcLaunchInSession(const wchar_t* programPath, const wchar_t* title, DWORD sessionId,
                                   VcProcess* process, DWORD* lastError);
/* The same with CreateProcessW, as the caller, on the caller's desktop with its environment:
 * for callers that already run in the user's session (tools, tests). */
VcResult VC_CALL VcLaunch(const wchar_t* programPath, const wchar_t* title, VcProcess* process, DWORD* lastError);
/* Ends the program (TerminateProcess, unless it has ended already), waits up to `waitMs` for it
 * to be gone and closes the handle in every case. VC_OK; VC_ERROR_TIMEOUT when it was still
 * there after `waitMs`; VC_ERROR_SYSTEM. An empty record is VC_OK. */
VcResult VC_CALL VcProcessEnd(VcProcess* process, DWORD waitMs, DWORD* lastError);
/* Closes the handle and leaves the program running. */
void VC_CALL VcProcessClose(VcProcess* process);

/* What one round trip waits on. `process` and `processId` are required. */
typedef struct VcRoundTripOptions {
  const wchar_t* pipeName; /* null: VC_PIPE_NAME */
  HANDLE process;          /* the started program: every wait ends when it ends */
  DWORD processId;         /* the pipe's server must be this process (VcPipeCheckServer) */
  HANDLE cancelEvent;      /* optional: set it, from any thread, to abandon the round trip
                              (already set when the call starts: nothing is sent) */
  DWORD deadlineMs;        /* optional deadline for the whole call; 0: none (the user's dialog has no limit) */
} VcRoundTripOptions;

/* The whole round trip for one request already built (`request`, `requestSize` bytes): open the
 * pipe (trying again while it is not there yet or taken), check its server, write, wait for the
 * whole reply, parse it into `reply` (pointing into `buffer`, at least VC_MESSAGE_MAX bytes)
 * and check that it answers the request. Every wait ends when its step is done, when the
 * program has ended, when the cancel event is set, or at the deadline if one was given; a
 * permanent error of the open (access denied) ends it at once. The pipe is closed on every
 * path, a pending read or write cancelled first; the program is left to the caller
 * (VcProcessEnd ends it). VC_OK (a failure reply included: see reply->kind);
 * VC_ERROR_CANCELLED, VC_ERROR_PROGRAM_ENDED, VC_ERROR_WRONG_SERVER, VC_ERROR_TIMEOUT (only
 * with a deadline), VC_ERROR_CLOSED, VC_ERROR_SYSTEM (*lastError), VC_ERROR_MALFORMED_REPLY,
 * VC_ERROR_OTHER_ROAD, VC_ERROR_NOT_ECHOED, VC_ERROR_ARGUMENT. `*received` says how many reply
 * bytes came. */
VcResult VC_CALL VcRoundTrip(const VcRoundTripOptions* options, const uint8_t* request, uint32_t requestSize,
                             uint8_t* buffer, size_t bufferSize, uint32_t* received, VcReply* reply,
                             DWORD* lastError);

/* Fills `info` for CreateProcessAsUserW: cb, lpTitle = `title` (the start-up title of the
 * program's build; it is pointed at, not copied, so keep it alive) and lpDesktop = the
 * interactive desktop "winsta0\default". VC_ERROR_ARGUMENT when a pointer is null. */
VcResult VC_CALL VcFillStartupInfo(STARTUPINFOW* info, const wchar_t* title);

#ifdef __cplusplus
}
#endif

#endif /* VESKEL_CLIENT_WIN32_H */
