// The one call: start the program, one round trip, and nothing left running.
#include "veskel_client_win32.h"

namespace {

// After its reply the program removes its icon and ends by itself; longer than this, and it
// is ended. Ending it waits at most kEndWaitMs for it to go.
const DWORD kOwnEndMs = 10000;
const DWORD kEndWaitMs = 5000;

}  // namespace

extern "C" VcResult VC_CALL VcAsk(const wchar_t* programPath, DWORD session, const VcAskOptions* options,
                                  const uint8_t* request, uint32_t requestSize, uint8_t* buffer, size_t bufferSize,
                                  VcReply* reply, DWORD* lastError) {
  // What the round trip would refuse is refused before anything is started.
  if (programPath == nullptr || request == nullptr || requestSize < VC_HEADER_SIZE || requestSize > VC_MESSAGE_MAX ||
      buffer == nullptr || bufferSize < VC_MESSAGE_MAX || reply == nullptr || lastError == nullptr) {
    return VC_ERROR_ARGUMENT;
  }
  VcAskOptions none;
  ZeroMemory(&none, sizeof none);
  const VcAskOptions* asked = options != nullptr ? options : &none;
  const wchar_t* title = asked->title != nullptr ? asked->title : VC_PROGRAM_TITLE;
  VcProcess program = {nullptr, 0};
  VcResult result = session == VC_SESSION_CALLER ? VcLaunch(programPath, title, &program, lastError)
                                                 : VcLaunchInSession(programPath, title, session, &program, lastError);
  if (result == VC_OK) {
    VcRoundTripOptions roundTrip;
    ZeroMemory(&roundTrip, sizeof roundTrip);
    roundTrip.pipeName = asked->pipeName;
    roundTrip.process = program.handle;
    roundTrip.processId = program.id;
    roundTrip.cancelEvent = asked->cancelEvent;
    roundTrip.deadlineMs = asked->deadlineMs;
    roundTrip.earlierRun = asked->earlierRun;
    uint32_t received = 0;
    result = VcRoundTrip(&roundTrip, request, requestSize, buffer, bufferSize, &received, reply, lastError);
  }
  if (program.handle != nullptr && result == VC_OK) {
    HANDLE ends[2] = {program.handle, asked->cancelEvent};
    WaitForMultipleObjects(asked->cancelEvent != nullptr ? 2 : 1, ends, FALSE, kOwnEndMs);
  }
  // Ends it unless it has ended; the result is the round trip's either way.
  DWORD endError = 0;
  VcProcessEnd(&program, kEndWaitMs, &endError);
  return result;
}
