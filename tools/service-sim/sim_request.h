// Requests as the service simulator writes them: fields given as FIELD=VALUE tokens (on the
// command line or one request per line in a request file), encoded into the pipe's bytes:
// well-formed ones by the service side's client library, the others with the program's header
// layout by a writer of the simulator's own. Unset sizes, offsets, totalLength and ssidLength are derived;
// set ones are written as given, so malformed requests are as easy to write as good ones.
// Platform-free.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "channel/message_format.h"

enum SimBlockIndex { SIM_CONN_DATA = 0, SIM_USER_DATA = 1, SIM_UI_DATA = 2, SIM_BLOCK_COUNT = 3 };

struct SimBlock {
  std::vector<uint8_t> bytes;  // written into the data area when `haveBytes`
  int haveBytes;
  int haveSize;                // header size field as given, else the byte count
  uint32_t size;
  int haveOffset;              // where the bytes go and the header offset field, else packed
  uint32_t offset;
};

struct SimRequest {
  int isRaw;                   // raw=HEX: these bytes and nothing else
  std::vector<uint8_t> raw;
  uint8_t msgType;             // default REQUEST_IDENTITY
  int haveTotalLength;
  uint32_t totalLength;
  uint32_t opaqueA;
  uint32_t eapType;            // default 25 (PEAP)
  uint32_t opaqueB;
  std::string connectionName;  // 8-bit bytes, at most 132 (a full field has no NUL)
  std::string ssid;            // 8-bit bytes, at most 33
  int haveSsidLength;
  uint32_t ssidLength;
  uint32_t eapFlags;
  SimBlock blocks[SIM_BLOCK_COUNT];
  int fieldCount;              // FIELD=VALUE tokens taken
};

// A request with the defaults: identity request, eapType 25, everything else empty or 0.
void SimRequestInit(SimRequest* request);

// Takes one FIELD=VALUE token. Fields: type (or msgType), totalLength, opaqueA, eapType, opaqueB,
// connectionName, ssid, ssidLength, eapFlags, connData, userData, uiData (byte strings, see
// SimParseBytes), connDataSize, connDataOffset, userDataSize, userDataOffset, uiDataSize,
// uiDataOffset, raw. Returns 0 with `*error` set for an unknown field or a bad value.
int SimRequestSetField(SimRequest* request, const std::string& token, std::string* error);

// 1 when the request is one the service side's client library builds: an identity or
// interactive-UI request with only its own block, no size, offset, totalLength or ssidLength
// given by hand, text that fits with its NUL, at most 4096 bytes in all.
int SimRequestIsWellFormed(const SimRequest* request);

// Finds the newest request of a batch (requests back to back, each `totalLength` after the one
// before; the walk stops at one below 214 bytes or past the batch) that is byte for byte what the client library builds from its header fields, and copies it
// to `request`. 0, `request` untouched, when the batch holds none.
int SimNewestWellFormedRequest(const std::vector<uint8_t>& batch, std::vector<uint8_t>* request);

// Appends the request's bytes to `out`: a well-formed request as the client library builds
// it; any other with the simulator's own writer, which writes exactly what was given: the
// 214-byte header, then the data area, blocks with bytes placed in the order conn, user, ui,
// each at its given offset or right after the block before, the data area ending at the
// furthest block byte. Returns 0 with `*error` set when a block would lie more than 65536
// bytes out.
int SimEncodeRequest(const SimRequest* request, std::vector<uint8_t>* out, std::string* error);

// Parses a request file: one request per line, its FIELD=VALUE tokens split as on a script
// line; empty lines and lines starting with '#' are skipped. Appends the encoded requests to
// `out` and adds their number to `*count`.
int SimEncodeRequestText(const std::string& text, std::vector<uint8_t>* out, uint32_t* count,
                         std::string* error);
