// The oracle's model of a read, from the message format: requests follow each other by their
// totalLength from byte 0 of the read, and never continue into the next read.
#include "hc_oracle.h"

#include <stdio.h>

#include "hc_wire.h"

const char kHcReadLine[] = "<Tray> Handle Request from MIRU";

namespace {

const char kIncomplete[] = "<veskel> ERROR:: incomplete request";
const char kDropped[] = "<Veskel::tray> Request dropped: its data block lies outside it";

std::string LengthLine(uint32_t totalLength, uint32_t unread, uint8_t msgType) {
  char text[128];
  snprintf(text, sizeof text, "<veskel> Request Len = %lu, whole message len = %lu, msg type = %u",
           static_cast<unsigned long>(totalLength), static_cast<unsigned long>(unread), msgType);
  return text;
}

// Only the request type's own input block is read; a size of 0 is no block at all. The block
// must end within totalLength, summed without wrap-around; within the buffer too, which a
// request that itself fits in the buffer (the only kind taken up) already ensures.
int BlockInside(const uint8_t* request, uint8_t msgType, uint32_t totalLength) {
  const uint32_t sizeAt = msgType == WIRE_IDENTITY ? AT_CONN_SIZE : AT_UI_SIZE;
  const uint64_t size = WireLoad32(request + sizeAt);
  const uint64_t offset = WireLoad32(request + sizeAt + 4);
  return size == 0 || WIRE_HEADER + offset + size <= totalLength;
}

}  // namespace

void HcModelRead(const uint8_t* bytes, uint32_t size, HcReadModel* model) {
  model->requests.clear();
  model->lines.clear();
  model->stopped = 0;
  if (size > WIRE_READ_MAX) size = WIRE_READ_MAX;
  uint32_t at = 0;
  // A request is looked for while a whole header is left; a shorter rest goes unmentioned.
  while (size - at >= WIRE_HEADER) {
    const uint8_t* request = bytes + at;
    HcModelRequest found = {at, WireLoad32(request + AT_TOTAL_LENGTH), request[0], FATE_READ_PAST, 0};
    const uint32_t unread = size - at;
    if (found.totalLength == 0 || found.totalLength > WIRE_READ_MAX - at) {
      model->lines.push_back(kIncomplete);
      model->stopped = 1;
      break;
    }
    model->lines.push_back(LengthLine(found.totalLength, unread, found.msgType));
    if (found.msgType == WIRE_IDENTITY || found.msgType == WIRE_INTERACTIVE_UI) {
      model->lines.push_back(found.msgType == WIRE_IDENTITY ? "<Veskel::tray> Got Identity request"
                                                            : "<Veskel::tray> Got Interactive UI request");
      found.fate = BlockInside(request, found.msgType, found.totalLength) ? FATE_ACCEPTED : FATE_DROPPED;
      if (found.fate == FATE_DROPPED) model->lines.push_back(kDropped);
    }
    found.cutShort = found.totalLength > unread;
    model->requests.push_back(found);
    if (found.cutShort) {
      // Handled with the missing bytes as zeros; the rest of the read is not looked at.
      model->lines.push_back(kIncomplete);
      break;
    }
    at += found.totalLength;
  }
  model->unread = size - at;
}

int HcIsModelLine(const std::string& line) {
  return line.compare(0, 9, "<veskel> ") == 0 || line.compare(0, 15, "<Veskel::tray> ") == 0;
}
