// The texts of the library's result and malformed-reply codes.
#include "veskel_client.h"

extern "C" const char* VC_CALL VcResultText(int result) {
  switch (result) {
    case VC_OK: return "ok";
    case VC_ERROR_ARGUMENT: return "a required argument is missing";
    case VC_ERROR_NAME_TOO_LONG: return "connection name too long (131 bytes at most)";
    case VC_ERROR_SSID_TOO_LONG: return "SSID too long (32 bytes at most)";
    case VC_ERROR_REQUEST_TOO_LARGE: return "request over 4096 bytes";
    case VC_ERROR_BUFFER_TOO_SMALL: return "output buffer too small";
    case VC_ERROR_MALFORMED_REPLY: return "malformed reply";
    case VC_ERROR_OTHER_ROAD: return "the reply answers another request type";
    case VC_ERROR_NOT_ECHOED: return "the reply does not echo the request's opaque values";
    case VC_ERROR_TIMEOUT: return "timed out";
    case VC_ERROR_CLOSED: return "the pipe closed";
    case VC_ERROR_SYSTEM: return "a system call failed";
    case VC_ERROR_CANCELLED: return "cancelled";
    case VC_ERROR_PROGRAM_ENDED: return "the program ended before the reply was whole";
    case VC_ERROR_WRONG_SERVER: return "the pipe's server is not the started program";
    case VC_ERROR_NO_USER: return "no user is signed in and active in the session";
    case VC_ERROR_IDENTITY_TOO_LONG: return "the identity does not fit the buffer";
    case VC_ERROR_EARLIER_RUN: return "the pipe's server is an earlier run of the program: end it and try again";
    case VC_ERROR_NO_METHOD_LIBRARY:
      return "the program ended at its start: the 32-bit system directory has no rastls.dll";
    case VC_ERROR_ENDED_AT_START:
      return "the program ended at its start: its start-up title is not the one it expects (VC_PROGRAM_TITLE, "
             "exact case), or the EAP method failed to start";
    case VC_ERROR_PIPE_TAKEN: return "the program ended at its start: another process holds the pipe";
  }
  return "unknown result";
}

// Meant for VcReply.malformed, not for a VcResult: the two number ranges overlap, so 6 is
// "malformed reply" above but a userDataOffset error here.
extern "C" const char* VC_CALL VcMalformedText(int malformed) {
  switch (malformed) {
    case VC_MALFORMED_NONE: return "not malformed";
    case VC_MALFORMED_SHORT_HEADER: return "shorter than the 214-byte header";
    case VC_MALFORMED_TOO_LONG: return "longer than 4096 bytes";
    case VC_MALFORMED_LENGTH_MISMATCH: return "totalLength differs from the bytes received";
    case VC_MALFORMED_UNKNOWN_TYPE: return "unknown message type";
    case VC_MALFORMED_FAILURE_WITH_DATA: return "failure reply with a data area";
    case VC_MALFORMED_USER_DATA_OFFSET: return "userDataOffset is not 0";
    case VC_MALFORMED_USER_DATA_OUTSIDE: return "user data runs past the end";
    case VC_MALFORMED_USER_DATA_SIZE: return "userDataSize differs from the user data";
    case VC_MALFORMED_IDENTITY_ODD: return "identity of an odd byte count";
    // The length here is in UTF-16 units, not bytes: 10 identity bytes need a uiDataSize of 5.
    case VC_MALFORMED_IDENTITY_SIZE: return "uiDataSize differs from the identity's length";
    case VC_MALFORMED_UI_DATA_OFFSET: return "uiDataOffset is not 0";
    // For an interactive-UI reply the same field counts bytes.
    case VC_MALFORMED_UI_DATA_SIZE: return "uiDataSize differs from the output";
    default: return "unknown reason";
  }
}
