/* The service side's client library, platform-free part: builds the two requests from typed
 * fields and parses one reply from the bytes received, with the byte rules of the service pipe
 * (docs/protocol.md). C header, C ABI; nothing here allocates, and every pointer a result
 * holds points into the caller's bytes (valid as long as they are).
 *
 * Every function returns a VcResult: VC_OK (0) or an error code, except the two text calls.
 *
 * Calling convention: every call is __cdecl (VC_CALL), whatever the caller's default (/Gz or
 * -mrtd included). Threads: every call here may run on any thread at any time; nothing here
 * keeps state of its own. */
#ifndef VESKEL_CLIENT_H
#define VESKEL_CLIENT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define VC_CALL __cdecl
#else
#define VC_CALL
#endif

enum {
  VC_HEADER_SIZE = 214,          /* every request and reply opens with this header */
  VC_MESSAGE_MAX = 4096,         /* the largest request or reply */
  VC_DATA_MAX = 4096 - 214,      /* 3882: the largest data area */
  VC_CONNECTION_NAME_MAX = 131,  /* text bytes of connectionName (132-byte field with its NUL) */
  VC_SSID_MAX = 32,              /* SSID bytes (33-byte field with its NUL) */
  VC_EAP_TYPE_TLS = 13,
  VC_EAP_TYPE_PEAP = 25
};

typedef enum VcResult {
  /* Each code: what it means, then [permanent] (the same call fails the same way until what it
   * names is mended) or [retry] and after what. */
  VC_OK = 0,
  /* a required pointer is null, or a size the call cannot work with [permanent] */
  VC_ERROR_ARGUMENT = 1,
  VC_ERROR_NAME_TOO_LONG = 2,     /* connectionName is over 131 bytes, no room for its NUL [permanent] */
  VC_ERROR_SSID_TOO_LONG = 3,     /* ssidLength is over 32 [permanent] */
  VC_ERROR_REQUEST_TOO_LARGE = 4, /* 214 + dataSize is over 4096 [permanent] */
  VC_ERROR_BUFFER_TOO_SMALL = 5,  /* the output buffer cannot hold the request [permanent] */
  /* the bytes are no reply form; VcReply.malformed says why [permanent: not this release's program] */
  VC_ERROR_MALFORMED_REPLY = 6,
  VC_ERROR_OTHER_ROAD = 7,        /* the reply answers another request type than was sent [permanent] */
  VC_ERROR_NOT_ECHOED = 8,        /* the reply's opaqueA or opaqueB differ from the request's [permanent] */
  VC_ERROR_TIMEOUT = 9,           /* pipe: not done before the caller's deadline [retry, a later deadline] */
  /* pipe: the other end closed before the reply was whole, or sent an empty message, which the
   * program never writes (the single steps' *lastError: ERROR_HANDLE_EOF) [retry once, at once] */
  VC_ERROR_CLOSED = 10,
  /* a system call failed (a wait included); its error in *lastError [as that error says; mostly permanent] */
  VC_ERROR_SYSTEM = 11,
  VC_ERROR_CANCELLED = 12,        /* the caller's cancel event was set; the I/O was cancelled [none: asked for] */
  /* the started program ended after its pipe opened, before the reply was whole (it was ended, or it
   * crashed) [retry once, at once] */
  VC_ERROR_PROGRAM_ENDED = 13,
  /* the pipe's server is a process other than the started program or an earlier run of it; nothing
   * was written [permanent while that process holds the pipe: a security event, report it] */
  VC_ERROR_WRONG_SERVER = 14,
  /* launch: no user is signed in and active in the session chosen [retry once a user signs in] */
  VC_ERROR_NO_USER = 15,
  VC_ERROR_IDENTITY_TOO_LONG = 16, /* the identity and its NUL do not fit the buffer [permanent for it] */
  /* the pipe's server is an earlier run of the same program file in the same session; nothing was
   * written [retry at once after ending it: VcProcessEnd on the earlierRun record] */
  VC_ERROR_EARLIER_RUN = 17,
  /* the program ended at its start, and the system directory it loads from (SysWOW64 on 64-bit
   * Windows) has no rastls.dll [permanent until the system's EAP method is installed] */
  VC_ERROR_NO_METHOD_LIBRARY = 18,
  /* the program ended before it listened: its start-up title is not VC_PROGRAM_TITLE exactly (case
   * too), or its EAP method did not start [permanent until that is mended] */
  VC_ERROR_ENDED_AT_START = 19,
  /* the program ended at its start because another process holds the pipe, one that cannot be
   * asked who it is (busy with another client, or on XP) [retry after a few seconds] */
  VC_ERROR_PIPE_TAKEN = 20
} VcResult;

typedef enum VcReplyKind {
  VC_REPLY_MALFORMED = 0,
  VC_REPLY_FAILURE = 1,        /* msgType 0: collection failed, expired, or nothing to answer with */
  VC_REPLY_IDENTITY = 2,       /* msgType 1: user data and identity */
  VC_REPLY_INTERACTIVE_UI = 3  /* msgType 2: the interactive dialog's output */
} VcReplyKind;

typedef enum VcMalformed {
  VC_MALFORMED_NONE = 0,
  VC_MALFORMED_SHORT_HEADER = 1,       /* fewer than 214 bytes */
  VC_MALFORMED_TOO_LONG = 2,           /* more than 4096 bytes */
  VC_MALFORMED_LENGTH_MISMATCH = 3,    /* totalLength is not the number of bytes received */
  VC_MALFORMED_UNKNOWN_TYPE = 4,       /* msgType is not 0, 1 or 2 */
  VC_MALFORMED_FAILURE_WITH_DATA = 5,  /* a failure reply longer than its header */
  VC_MALFORMED_USER_DATA_OFFSET = 6,   /* identity: userDataOffset is not 0 */
  VC_MALFORMED_USER_DATA_OUTSIDE = 7,  /* identity: the user data (uiDataOffset bytes) runs past the end */
  VC_MALFORMED_USER_DATA_SIZE = 8,     /* identity: userDataSize differs from the user data's bytes */
  VC_MALFORMED_IDENTITY_ODD = 9,       /* identity: an odd number of identity bytes */
  VC_MALFORMED_IDENTITY_SIZE = 10,     /* identity: uiDataSize differs from the identity's units */
  VC_MALFORMED_UI_DATA_OFFSET = 11,    /* interactive-UI: uiDataOffset is not 0 */
  VC_MALFORMED_UI_DATA_SIZE = 12       /* interactive-UI: uiDataSize differs from the output's bytes */
} VcMalformed;

/* The typed fields of a request. Text is 8-bit: each byte is one character (0xE9 is U+00E9). */
typedef struct VcRequestFields {
  uint32_t opaqueA;            /* not interpreted by the program; echoed in the reply */
  uint32_t eapType;            /* VC_EAP_TYPE_PEAP selects PEAP, any other value EAP-TLS */
  uint32_t opaqueB;            /* echoed */
  const char* connectionName;  /* NUL-terminated, at most 131 bytes; null is empty */
  const uint8_t* ssid;         /* ssidLength bytes (at most 32); may be null when ssidLength is 0 */
  uint32_t ssidLength;         /* 0: no SSID shown */
  uint32_t eapFlags;           /* passed on to the EAP method */
  const uint8_t* data;         /* the input block: connection data, or the UI context data */
  uint32_t dataSize;           /* may be 0 (the program then answers with the failure reply) */
} VcRequestFields;

/* The header of a reply, every field as received. Text fields are copied with a NUL added. */
typedef struct VcHeader {
  uint8_t msgType;
  uint32_t totalLength;
  uint32_t opaqueA;
  uint32_t eapType;
  uint32_t opaqueB;
  char connectionName[132 + 1];
  char ssid[33 + 1];
  uint32_t ssidLength;
  uint32_t eapFlags;
  uint32_t connDataSize;
  uint32_t connDataOffset;
  uint32_t userDataSize;
  uint32_t userDataOffset;
  uint32_t uiDataSize;
  uint32_t uiDataOffset;
} VcHeader;

/* One parsed reply. `haveHeader` is 1 when the 214 header bytes were there (then `header` is
 * filled, also for a malformed reply); the data pointers are set only for their kind and point
 * into the bytes given to VcParseReply. */
typedef struct VcReply {
  int kind;       /* VcReplyKind */
  int malformed;  /* VcMalformed; VC_MALFORMED_NONE unless kind is VC_REPLY_MALFORMED */
  int haveHeader;
  VcHeader header;
  const uint8_t* userData;  /* identity: the EAP method's user data */
  uint32_t userDataSize;
  const uint8_t* identity;  /* identity: UTF-16LE units, no terminating NUL */
  uint32_t identityLength;  /* in units (identity holds 2 * identityLength bytes) */
  const uint8_t* uiData;    /* interactive-UI: the dialog's output */
  uint32_t uiDataSize;
} VcReply;

/* Build an identity request (msgType 1, the block as connection data) or an interactive-UI
 * request (msgType 2, the block as UI data) into `out`: the header, the block right after it
 * (offset 0), every pair not used 0, totalLength 214 + dataSize. `*length` := the bytes
 * written. Nothing is cut: text that does not fit is refused. */
VcResult VC_CALL VcBuildIdentityRequest(const VcRequestFields* fields, uint8_t* out, size_t outSize, uint32_t* length);
VcResult VC_CALL VcBuildInteractiveUiRequest(const VcRequestFields* fields, uint8_t* out, size_t outSize,
                                     uint32_t* length);

/* Parse the `count` bytes of one reply. VC_OK with kind FAILURE, IDENTITY or INTERACTIVE_UI;
 * VC_ERROR_MALFORMED_REPLY with kind MALFORMED and the reason in `malformed`. Reads no byte
 * outside bytes[0, count). */
VcResult VC_CALL VcParseReply(const uint8_t* bytes, size_t count, VcReply* reply);

/* Check a parsed (well-formed) reply against the request that was sent (its `requestSize`
 * bytes, header whole): the same road (an identity request is answered by an identity or a
 * failure reply, an interactive-UI request by an interactive-UI or a failure reply) and
 * opaqueA and opaqueB echoed. VC_OK, VC_ERROR_OTHER_ROAD or VC_ERROR_NOT_ECHOED. */
VcResult VC_CALL VcCheckReplyAnswers(const VcReply* reply, const uint8_t* request, size_t requestSize);

/* Copies the reply's identity (unaligned UTF-16LE units, no NUL) into `out`, one unit per
 * wchar_t, with a NUL after it. VC_ERROR_IDENTITY_TOO_LONG, and `out` left empty, when `outUnits`
 * cannot hold identityLength + 1; VC_ERROR_ARGUMENT for a null pointer or a reply that is not an
 * identity reply. */
VcResult VC_CALL VcCopyIdentity(const VcReply* reply, wchar_t* out, size_t outUnits);

/* Short English texts for logs: "name too long", "totalLength differs from the bytes
 * received", ... Never null. */
const char* VC_CALL VcResultText(int result);
const char* VC_CALL VcMalformedText(int malformed);

#ifdef __cplusplus
}
#endif

#endif /* VESKEL_CLIENT_H */
