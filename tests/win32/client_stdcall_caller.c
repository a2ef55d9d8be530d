/* The client library from C compiled with __stdcall as its default (-mrtd, /Gz): every call of
 * the headers must stay __cdecl. Each is taken into a pointer of an explicitly __cdecl type (a
 * call declared __stdcall by the default does not convert, and -Werror stops the build), and a
 * few are called. */
#include <string.h>

#include "veskel_client.h"
#include "veskel_client_win32.h"

/* Takes the client functions into pointers whose types spell out __cdecl, calls some of them
   through those pointers, and returns 1 if each behaved, else 0. Because the types name the
   convention, the compiler's default cannot change them, and a mismatch shows at the assignment,
   before anything runs. The calls made need no server and no child process: a reply of one header
   is parsed, its identity is asked for, two texts are looked up, and a pipe that was never opened
   is initialised and closed. */
typedef VcResult(__cdecl* BuildCall)(const VcRequestFields*, uint8_t*, size_t, uint32_t*);
typedef VcResult(__cdecl* ParseCall)(const uint8_t*, size_t, VcReply*);
typedef VcResult(__cdecl* CheckCall)(const VcReply*, const uint8_t*, size_t);
typedef VcResult(__cdecl* CopyCall)(const VcReply*, wchar_t*, size_t);
typedef const char*(__cdecl* TextCall)(int);
typedef void(__cdecl* PipeCall)(VcPipe*);
typedef VcResult(__cdecl* OpenCall)(VcPipe*, DWORD, DWORD*);
typedef VcResult(__cdecl* OpenNamedCall)(VcPipe*, const wchar_t*, DWORD, DWORD, DWORD*);
typedef VcResult(__cdecl* CheckServerCall)(VcPipe*, DWORD, DWORD*);
typedef VcResult(__cdecl* WriteCall)(VcPipe*, const uint8_t*, uint32_t, DWORD, DWORD*);
typedef VcResult(__cdecl* ReadCall)(VcPipe*, uint8_t*, uint32_t, DWORD, uint32_t*, DWORD*);
typedef VcResult(__cdecl* ReplyCall)(VcPipe*, uint8_t*, size_t, uint32_t*, DWORD, DWORD*);
typedef VcResult(__cdecl* LaunchInSessionCall)(const wchar_t*, const wchar_t*, DWORD, VcProcess*, DWORD*);
typedef VcResult(__cdecl* LaunchCall)(const wchar_t*, const wchar_t*, VcProcess*, DWORD*);
typedef VcResult(__cdecl* EndCall)(VcProcess*, DWORD, DWORD*);
typedef void(__cdecl* CloseCall)(VcProcess*);
typedef VcResult(__cdecl* RoundTripCall)(const VcRoundTripOptions*, const uint8_t*, uint32_t, uint8_t*, size_t,
                                         uint32_t*, VcReply*, DWORD*);
typedef VcResult(__cdecl* StartupCall)(STARTUPINFOW*, const wchar_t*);

/* Without the keyword this definition would take the file's __stdcall default and no longer match
   a caller that declares it __cdecl. */
int __cdecl ClientCallsFromStdcallCode(void) {
  const BuildCall buildIdentity = VcBuildIdentityRequest;
  const BuildCall buildInteractiveUi = VcBuildInteractiveUiRequest;
  const ParseCall parse = VcParseReply;
  const CheckCall check = VcCheckReplyAnswers;
  const CopyCall copy = VcCopyIdentity;
  const TextCall resultText = VcResultText;
  const TextCall malformedText = VcMalformedText;
  const PipeCall init = VcPipeInit;
  const PipeCall pipeClose = VcPipeClose;
  const OpenCall open = VcPipeOpen;
  const OpenNamedCall openNamed = VcPipeOpenNamed;
  const CheckServerCall checkServer = VcPipeCheckServer;
  const WriteCall write = VcPipeWrite;
  const ReadCall read = VcPipeRead;
  const ReplyCall readReply = VcPipeReadReply;
  const ReplyCall receiveReply = VcPipeReceiveReply;
  const LaunchInSessionCall launchInSession = VcLaunchInSession;
  const LaunchCall launch = VcLaunch;
  const EndCall end = VcProcessEnd;
  const CloseCall close = VcProcessClose;
  const RoundTripCall roundTrip = VcRoundTrip;
  const StartupCall startup = VcFillStartupInfo;
  uint8_t bytes[VC_HEADER_SIZE] = {0};
  VcReply reply;
  VcPipe pipe;
  wchar_t identity[4];
  /* Pointers that are not called below are read here, so none is left as an unused variable. */
  int ok = buildIdentity != NULL && buildInteractiveUi != NULL && check != NULL && open != NULL && openNamed != NULL && checkServer != NULL &&
           write != NULL && read != NULL && readReply != NULL && receiveReply != NULL && launchInSession != NULL && launch != NULL &&
           end != NULL && close != NULL && roundTrip != NULL && startup != NULL;
  /* The total length is little-endian from byte 1 on. Bytes 2 to 4 stay 0, so one store is enough
     only while VC_HEADER_SIZE is at most 255. */
  bytes[1] = VC_HEADER_SIZE; /* a failure reply: the header alone */
  /* The &= keeps an earlier failure but, unlike &&, still makes the later calls. */
  ok &= parse(bytes, sizeof bytes, &reply) == VC_OK && reply.kind == VC_REPLY_FAILURE;
  /* A failure reply has no identity to copy, which must come back as an argument error. */
  ok &= copy(&reply, identity, 4) == VC_ERROR_ARGUMENT;
  ok &= strcmp(resultText(VC_OK), "ok") == 0 && malformedText(-1) != NULL;
  /* The pipe is uninitialised stack memory until this call, so it has to come before the close. */
  init(&pipe);
  pipeClose(&pipe);
  ok &= pipe.handle == INVALID_HANDLE_VALUE;
  return ok;
}
