// Holds the program to the oracle, read by read: for every batch the client writes, the
// program's lines of batch splitting and intake must be exactly the model's (hc_oracle.h).
//
// Read boundaries: the client writes one batch (at most 4096 bytes) at a time and writes the
// next only once the program has begun handling the last ("<Tray> Handle Request from MIRU",
// written after its read completed), so each read is exactly one write. A read's lines are all
// written before the program reads again, so they are complete once the next read's first line
// has come, or once the client has connected anew (the program listens again only after it
// has finished with the old connection's reads). A read the client did not cause, or a write
// taken in two reads, shows as a difference.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "hc_common.h"

struct HcReadCheck {
  HcRun* run;
  HcTarget* target;
  size_t checkedTo;  // every line before this index has been compared
  // The last read seen (its first line is just before `checkedTo`), whose lines may still be coming.
  int open;
  std::string openWhat;
  std::vector<uint8_t> openBytes;
  std::string lastRead;    // what the last compared read was, for a line that comes after it
  unsigned reads;          // reads compared
  unsigned accepted, dropped, cutShort, stopped, readPast;  // the model's counts over those reads
};

void HcReadCheckInit(HcReadCheck* check, HcRun* run, HcTarget* target);

// After `bytes` (described by `what`) were written: waits up to `timeoutMs` for the program to
// begin reading them, compares the read before with the model, and keeps this one open. 0 (the
// run failed, saying how) on a difference, a line no read explains, or a read that never came.
int HcCheckRead(HcReadCheck* check, const std::string& what, const std::vector<uint8_t>& bytes, DWORD timeoutMs);

// Waits up to `timeoutMs` until the open read has brought all the lines of its model, and
// compares it. For a read the client must see handled before it goes on.
int HcSettleRead(HcReadCheck* check, DWORD timeoutMs);

// Once connected anew: the program is done with every read of the old connection; compares the
// open one.
int HcCloseRead(HcReadCheck* check);

// Once connected anew after `bytes` were written and our end closed at once: the program has
// read them in one read or not at all. Compares that read, if it came, and the one before.
int HcCheckAbandonedRead(HcReadCheck* check, const std::string& what, const std::vector<uint8_t>& bytes);

// After the program has ended: every read was one the client wrote, and no line of splitting
// or intake came after the last compared read.
int HcCheckNoMoreReads(HcReadCheck* check);
