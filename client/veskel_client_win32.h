/* The service side's client library, Win32 part: the one call (VcAsk: start the program, one
 * round trip, nothing left running), and what it is made of: starting the program (into the
 * user's session from a LocalSystem service, or as the caller), the round trip (open, check
 * the server, write, wait for the reply, parse and check it, with a cancel event and no fixed
 * deadline), and its single steps: the client end of the service pipe and the STARTUPINFOW.
 *
 * Calling convention: every call is __cdecl (VC_CALL), also where the caller's default is
 * __stdcall (/Gz, -mrtd).
 *
 * Threads: a VcPipe or VcProcess record is used by one thread at a time (the one that started
 * an I/O on a pipe is the one that finishes or cancels it, always inside the same call). Each
 * call on its own records may run on any thread. VcAsk and VcRoundTrip run on the caller's
 * thread until they are done; from any other thread, set the cancel event to end one early.
 * Nothing here keeps state between calls but the records; the library holds no writable data
 * of its own (its table of system calls is constant).
 *
 * Where to start: VcAsk, the one call from a built request to the parsed reply that leaves
 * nothing running. The steps it is made of (VcLaunchInSession, VcRoundTrip, VcProcessEnd, and
 * the pipe's single steps) stay for services that need their own loop.
 *
 * *lastError: the failed system call's error with VC_ERROR_SYSTEM (and, from a launch, the
 * token query's error with VC_ERROR_NO_USER); 0 with every other result of VcAsk and VcRoundTrip.
 *
 * Linking: the static library needs kernel32, advapi32, wtsapi32, userenv and psapi, named
 * on the link of the program that uses it (with MSVC too). The program's start-up title is
 * VC_PROGRAM_TITLE (veskel_client_title.h, generated with the release). */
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

/* The program that was started: its handle (all access) and id. Nothing else of the launch
 * is kept open. End it with VcProcessEnd, or let it run and VcProcessClose the handle. */
typedef struct VcProcess {
  HANDLE handle; /* null while none */
  DWORD id;
} VcProcess;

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
/* The same against `started` (the program you started, its handle open), telling an earlier
 * run from a squatter: a server whose program file is the started program's (full paths
 * compared as Windows compares them: ordinal, case ignored) in the same session is
 * VC_ERROR_EARLIER_RUN, and `earlierRun` (may be null) then holds that process (terminate and
 * synchronize access) for VcProcessEnd, or VcProcessClose to leave it. Any other server is
 * VC_ERROR_WRONG_SERVER. Either way the pipe is closed before a byte is written. */
VcResult VC_CALL VcPipeCheckServerOf(VcPipe* pipe, const VcProcess* started, VcProcess* earlierRun, DWORD* lastError);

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

/* The session choices, beside a session id of your own (which is taken as given). */
/* The session attached to the console; while the console is between sessions (no session
 * for a moment), asked again for up to a second. */
#define VC_SESSION_ACTIVE_CONSOLE ((DWORD)0xFFFFFFFF)
/* The session of a signed-in, active user (WTSActive): the console's when it is active, else
 * the first active one, a Remote Desktop session included. */
#define VC_SESSION_ACTIVE_USER ((DWORD)0xFFFFFFFE)
/* VcAsk only: start the program as the caller (VcLaunch), for tools and tests that already
 * run in the user's session. */
#define VC_SESSION_CALLER ((DWORD)0xFFFFFFFD)

/* From a LocalSystem service: starts `programPath` (a full path) as the user of the session
 * that `sessionId` names (a choice above, or an id) on winsta0\default, with the user's own
 * environment (not the service's), the program's own folder as its current directory, `title`
 * as the start-up title (VC_PROGRAM_TITLE for this release's program), no command line and no
 * handle inherited. The token is the session's user token as the system gives it: for an
 * administrator under UAC the filtered one; the linked (elevated) token is never used, because
 * at high integrity the shell's messages would not reach the program's icon.
 * VC_OK with `process` filled; VC_ERROR_NO_USER when no user is there (no active session of
 * the kind chosen, a session without a user, or one that ended before the start);
 * VC_ERROR_SYSTEM (*lastError). The user's token and environment and the thread handle are
 * closed on every path. */
VcResult VC_CALL VcLaunchInSession(const wchar_t* programPath, const wchar_t* title, DWORD sessionId,
                                   VcProcess* process, DWORD* lastError);
/* The same with CreateProcessW, as the caller, on the caller's desktop with its environment
 * (the program's folder its current directory too): for callers that already run in the
 * user's session (tools, tests). */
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
                              (already set when the call starts: nothing is sent). Manual-reset
                              or auto-reset alike: the call only waits on it (an auto-reset
                              event is reset by the wait that sees it, so set it once per call
                              to cancel) */
  DWORD deadlineMs;        /* optional deadline for the whole call; 0: none (the user's dialog has no limit) */
  VcProcess* earlierRun;   /* optional: filled on VC_ERROR_EARLIER_RUN (VcPipeCheckServerOf) */
} VcRoundTripOptions;

/* The whole round trip for one request already built (`request`, `requestSize` bytes): open the
 * pipe (trying again while it is not there yet or taken), check its server, write, wait for the
 * whole reply, parse it into `reply` (pointing into `buffer`, at least VC_MESSAGE_MAX bytes)
 * and check that it answers the request. Every wait ends when its step is done, when the
 * program has ended, when the cancel event is set, or at the deadline if one was given; a
 * permanent error of the open (access denied) ends it at once. When the program ended before
 * its pipe opened, the reason is looked for before the answer: another process holds the pipe
 * (VC_ERROR_EARLIER_RUN, VC_ERROR_WRONG_SERVER, VC_ERROR_PIPE_TAKEN), no rastls.dll
 * (VC_ERROR_NO_METHOD_LIBRARY), else VC_ERROR_ENDED_AT_START. The pipe is closed on every path,
 * a pending read or write cancelled first; the program is left to the caller (VcProcessEnd
 * ends it). VC_OK (a failure reply included: see reply->kind); VC_ERROR_CANCELLED,
 * VC_ERROR_PROGRAM_ENDED, VC_ERROR_WRONG_SERVER, VC_ERROR_EARLIER_RUN, VC_ERROR_TIMEOUT (only
 * with a deadline), VC_ERROR_CLOSED, VC_ERROR_SYSTEM (*lastError), VC_ERROR_MALFORMED_REPLY,
 * VC_ERROR_OTHER_ROAD, VC_ERROR_NOT_ECHOED, VC_ERROR_ARGUMENT and the start-up codes above.
 * `*received` says how many reply bytes came. */
VcResult VC_CALL VcRoundTrip(const VcRoundTripOptions* options, const uint8_t* request, uint32_t requestSize,
                             uint8_t* buffer, size_t bufferSize, uint32_t* received, VcReply* reply,
                             DWORD* lastError);

/* What VcAsk needs besides the program and the session; every field may be left 0. */
typedef struct VcAskOptions {
  const wchar_t* title;    /* null: VC_PROGRAM_TITLE */
  HANDLE cancelEvent;      /* as in VcRoundTripOptions (manual-reset or auto-reset) */
  DWORD deadlineMs;        /* as in VcRoundTripOptions; 0: none */
  const wchar_t* pipeName; /* null: VC_PIPE_NAME */
  VcProcess* earlierRun;   /* optional: on VC_ERROR_EARLIER_RUN, that run, to end with VcProcessEnd */
} VcAskOptions;

/* The one call: starts `programPath` in `session` (VC_SESSION_ACTIVE_USER,
 * VC_SESSION_ACTIVE_CONSOLE, an id, or VC_SESSION_CALLER), runs one round trip for `request`
 * (VcRoundTrip), and returns the reply parsed into `reply` (pointing into `buffer`, at least
 * VC_MESSAGE_MAX bytes). `options` may be null. On every result but VC_OK it ends the program
 * it started (and only that one: never the pipe's other server, nor an earlier run, which it
 * hands back in options->earlierRun); after a reply it waits for the program to end by itself
 * (up to 10 s, or the cancel event) and ends it only if it is still there. No handle stays
 * open. Results: those of VcLaunchInSession and VcRoundTrip. */
VcResult VC_CALL VcAsk(const wchar_t* programPath, DWORD session, const VcAskOptions* options, const uint8_t* request,
                       uint32_t requestSize, uint8_t* buffer, size_t bufferSize, VcReply* reply, DWORD* lastError);

/* Fills `info` for CreateProcessAsUserW: cb, lpTitle = `title` (the start-up title of the
 * program's build; it is pointed at, not copied, so keep it alive) and lpDesktop = the
 * interactive desktop "winsta0\default". VC_ERROR_ARGUMENT when a pointer is null. */
VcResult VC_CALL VcFillStartupInfo(STARTUPINFOW* info, const wchar_t* title);

#ifdef __cplusplus
}
#endif

#endif /* VESKEL_CLIENT_WIN32_H */
