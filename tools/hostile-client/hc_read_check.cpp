// Comparing the program's lines for each read with the oracle's model of that read.
#include "hc_read_check.h"

#include "hc_oracle.h"

namespace {

// Compares the program's lines with the oracle's model one read at a time, holding at most one
// read open. HcCheckRead waits for the next read line, closes the read before it through CloseUpTo
// and opens the new one with its bytes; the settle, close and abandoned-read calls close it at
// other moments. The index checkedTo, shared by them all, parts the lines already judged from
// those to come. After a 0 the run has failed and a new read may not have been opened, so later
// comparisons would mislead.
int IsReadLine(const std::string& line) { return line == kHcReadLine; }

const char* After(const HcReadCheck* check) { return check->lastRead.empty() ? "start-up" : check->lastRead.c_str(); }

void ShowBoth(const std::vector<std::string>& want, const std::vector<std::string>& got) {
  for (const std::string& line : want) HcSay("  model:   %s", line.c_str());
  for (const std::string& line : got) HcSay("  program: %s", line.c_str());
}

// The three fates exclude each other, so their counts add up to the requests taken up; a cut-short
// request is counted under its fate as well.
void Count(HcReadCheck* check, const HcReadModel& model) {
  for (const HcModelRequest& request : model.requests) {
    check->accepted += request.fate == FATE_ACCEPTED;
    check->dropped += request.fate == FATE_DROPPED;
    check->readPast += request.fate == FATE_READ_PAST;
    check->cutShort += request.cutShort;
  }
  check->stopped += model.stopped;
}

// Lines that no open read explains: those of splitting and intake, and reads of their own.
int ExpectNothingUnexplained(HcReadCheck* check, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (IsReadLine(line)) {
      HcFail(check->run, "after %s the program took a read the client never wrote (%u reads compared)", After(check),
             check->reads);
      return 0;
    }
    if (HcIsModelLine(line)) {
      HcFail(check->run, "after %s the program wrote \"%s\", which no read explains", After(check), line.c_str());
      return 0;
    }
  }
  return 1;
}

// The open read's lines of splitting and intake are `got`, all of them: they must be the model's.
int CompareOpen(HcReadCheck* check, const std::vector<std::string>& got) {
  HcReadModel model;
  HcModelRead(check->openBytes.data(), static_cast<uint32_t>(check->openBytes.size()), &model);
  // Closed before the comparison, so a read is judged once even when it differs.
  check->open = 0;
  if (got == model.lines) {
    Count(check, model);
    ++check->reads;
    check->lastRead = check->openWhat;
    return 1;
  }
  // Finds the first difference. With three model lines and two equal program lines, i ends at 2
  // and the second branch names the third model line. The lists are unequal here, so the last
  // branch is left with a longer `got`, and got[i] exists.
  size_t i = 0;
  while (i < got.size() && i < model.lines.size() && got[i] == model.lines[i]) ++i;
  if (i < got.size() && i < model.lines.size()) {
    HcFail(check->run, "%s: line %u of its read is \"%s\", the model's \"%s\"", check->openWhat.c_str(),
           static_cast<unsigned>(i + 1), got[i].c_str(), model.lines[i].c_str());
  } else if (i < model.lines.size()) {
    HcFail(check->run, "%s: its read brought %u of the model's %u lines; missing \"%s\"", check->openWhat.c_str(),
           static_cast<unsigned>(got.size()), static_cast<unsigned>(model.lines.size()), model.lines[i].c_str());
  } else {
    HcFail(check->run, "%s: its read brought a line the model does not have: \"%s\"", check->openWhat.c_str(),
           got[i].c_str());
  }
  ShowBoth(model.lines, got);
  return 0;
}

// Every line before index `end` has come and belongs to the open read, if any, or to none.
int CloseUpTo(HcReadCheck* check, size_t end) {
  std::vector<std::string> lines = HcTargetLinesFrom(check->target, check->checkedTo);
  // The program may have written more lines since `end` was taken; they are left for a later call.
  // From checkedTo 10 and end 14, four lines stay. `end` must not be below checkedTo, or the
  // unsigned difference wraps.
  lines.resize(end - check->checkedTo);
  check->checkedTo = end;
  if (!check->open) return ExpectNothingUnexplained(check, lines);
  std::vector<std::string> got;
  for (const std::string& line : lines) {
    if (IsReadLine(line)) {
      HcFail(check->run, "%s was taken in more than one read, or another read came between", check->openWhat.c_str());
      return 0;
    }
    if (HcIsModelLine(line)) got.push_back(line);
  }
  return CompareOpen(check, got);
}

void Open(HcReadCheck* check, const std::string& what, const std::vector<uint8_t>& bytes, size_t readAt) {
  check->open = 1;
  check->openWhat = what;
  check->openBytes = bytes;
  // Starts past the read line itself, so a read line met while closing is another read's.
  check->checkedTo = readAt + 1;
}

// The index of the first read line at or after `from`, or `total` when none has come.
size_t FindRead(HcReadCheck* check, size_t from, size_t total) {
  const std::vector<std::string> lines = HcTargetLinesFrom(check->target, from);
  for (size_t i = 0; i < lines.size() && from + i < total; ++i) {
    if (IsReadLine(lines[i])) return from + i;
  }
  return total;
}

}  // namespace

void HcReadCheckInit(HcReadCheck* check, HcRun* run, HcTarget* target) {
  *check = HcReadCheck();
  check->run = run;
  check->target = target;
}

int HcCheckRead(HcReadCheck* check, const std::string& what, const std::vector<uint8_t>& bytes, DWORD timeoutMs) {
  size_t cursor = check->checkedTo;
  if (!HcTargetWaitLine(check->target, kHcReadLine, &cursor, timeoutMs)) {
    HcFail(check->run, "%s was never read: the program hangs or has ended", what.c_str());
    return 0;
  }
  // The cursor stands just past the read line found, so cursor - 1 leaves that line out of the
  // previous read's range.
  if (!CloseUpTo(check, cursor - 1)) return 0;
  Open(check, what, bytes, cursor - 1);
  return 1;
}

int HcSettleRead(HcReadCheck* check, DWORD timeoutMs) {
  if (!check->open) return 1;
  HcReadModel model;
  HcModelRead(check->openBytes.data(), static_cast<uint32_t>(check->openBytes.size()), &model);
  size_t seen = 0;
  size_t end = check->checkedTo;
  int nextRead = 0;  // a read began: the open one's lines are over
  const DWORD start = GetTickCount();
  while (seen < model.lines.size() && !nextRead) {
    for (const std::string& line : HcTargetLinesFrom(check->target, end)) {
      nextRead = IsReadLine(line);
      // Leaves before `end` moves on, so the next read's line stays uncompared for the following
      // HcCheckRead.
      if (nextRead) break;
      ++end;
      seen += HcIsModelLine(line);
      if (seen == model.lines.size()) break;
    }
    const DWORD spent = GetTickCount() - start;
    // The time-out test comes before the subtraction, which keeps timeoutMs - spent from wrapping.
    if (seen == model.lines.size() || nextRead || spent >= timeoutMs ||
        !HcTargetWaitBeyond(check->target, end, timeoutMs - spent)) {
      break;
    }
  }
  // Reached after a time-out too; the comparison then reports the missing lines.
  return CloseUpTo(check, end);
}

int HcCloseRead(HcReadCheck* check) { return CloseUpTo(check, HcTargetLineTotal(check->target)); }

int HcCheckAbandonedRead(HcReadCheck* check, const std::string& what, const std::vector<uint8_t>& bytes) {
  const size_t total = HcTargetLineTotal(check->target);
  const size_t readAt = FindRead(check, check->checkedTo, total);
  if (!CloseUpTo(check, readAt)) return 0;
  // Everything up to `total` was closed just above, so no read is left open.
  if (readAt == total) return 1;  // never read
  Open(check, what, bytes, readAt);
  return CloseUpTo(check, total);
}

int HcCheckNoMoreReads(HcReadCheck* check) { return HcCloseRead(check); }
