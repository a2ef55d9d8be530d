// The three reply forms, built from the pending request's header as received into a
// PIPE_BUFFER_SIZE scratch area. Pure byte work, no I/O: the pipe endpoint writes the result.
// A built reply fills exactly the first `*length` bytes of `out`; the bytes past them are left
// as they were.
#pragma once

#include <stdint.h>

#include "channel/message_format.h"

// Failure reply: msgType REPLY_FAILURE, totalLength HEADER_SIZE, every other field echoed.
// `*length` := 214. Returns 1.
int BuildFailureReply(const RequestHeader* request, uint8_t* out, uint32_t* length);

// Identity reply: the user data, then the identity as UTF-16LE units without terminator.
// `identity` holds `identityLength` native 16-bit units (read with memcpy: no alignment or type
// is assumed). Returns 0 and touches nothing when userDataSize + 2 * identityLength exceeds
// REPLY_DATA_ROOM; else builds the reply, sets `*length` and returns 1.
int BuildIdentityReply(const RequestHeader* request, const uint8_t* userData, uint32_t userDataSize,
                       const void* identity, uint32_t identityLength, uint8_t* out, uint32_t* length);

// Interactive-UI reply: the dialog's output as the data area. Returns 0 and touches nothing
// when dialogDataSize exceeds REPLY_DATA_ROOM; else builds it as above and returns 1.
int BuildInteractiveUiReply(const RequestHeader* request, const uint8_t* dialogData,
                            uint32_t dialogDataSize, uint8_t* out, uint32_t* length);
