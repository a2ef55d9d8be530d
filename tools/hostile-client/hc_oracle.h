// The hostile client's oracle: what the program must make of one read, worked out from the
// message format alone (the requests in the read, the fate of each, and the lines splitting
// and intake write for them), and the lines of the program it speaks about. Platform-free.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

enum HcFate {
  FATE_ACCEPTED,  // an identity or interactive-UI request whose input block lies inside it
  FATE_DROPPED,   // an identity or interactive-UI request whose input block does not
  FATE_READ_PAST,  // any other type
};

// One request the program finds in a read.
struct HcModelRequest {
  uint32_t start;        // its first byte in the read
  uint32_t totalLength;
  uint8_t msgType;
  HcFate fate;
  int cutShort;          // it reaches past the bytes that arrived (still within the buffer)
};

struct HcReadModel {
  std::vector<HcModelRequest> requests;  // in the order the program takes them up
  // The read ends at a request with totalLength 0 or past the 4096-byte buffer; that request
  // is not taken up.
  int stopped;
  uint32_t unread;  // bytes of the read from the last request looked at on (0 when all were consumed)
  std::vector<std::string> lines;  // the lines HcIsModelLine selects, in order
};

// The model of one read of `size` bytes (at most 4096: one read takes no more).
void HcModelRead(const uint8_t* bytes, uint32_t size, HcReadModel* model);

// 1 for a line of batch splitting or intake, the ones the model predicts.
int HcIsModelLine(const std::string& line);

// The line the program writes at the start of every read that brought bytes.
extern const char kHcReadLine[];
