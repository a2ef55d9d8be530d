// What the hostile client's scenarios share: their outcome record, the stand-in's scripted
// answers and journal, the well-formed identity request that ends a run and the check of its
// reply, the click, and the end of the program.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "hc_pipe.h"
#include "hc_target.h"

// A budget, not a guess: every wait of the scenarios ends as soon as its thing has happened.
const DWORD HC_WAIT_MS = 60000;

struct HcRun {
  std::wstring programPath;
  uint64_t seed;
  unsigned batches;
  std::wstring journalPath;  // the stand-in's journal for this run (a fresh temporary file)
  int verbose;     // print every debugger line of the program at the end
  int reportSeed;  // failures name the seed (the seeded scenarios)
  int plain;       // start the program without our debugger (it then gives no lines)
  int failed;
};

// Prints one line (flushed at once).
void HcSay(const char* format, ...);
// Marks the run failed and says why.
void HcFail(HcRun* run, const char* format, ...);

// Scripted answers for the stand-in and a fresh journal, in our environment, so that the
// program we start inherits them.
void HcPrepareStandin(HcRun* run);
std::vector<std::string> HcReadJournal(const HcRun* run);
void HcRemoveJournal(const HcRun* run);
// The identity and the user data the scripted stand-in answers with.
std::wstring HcScriptedIdentity(const HcRun* run);
std::vector<uint8_t> HcScriptedUserData(const HcRun* run);

// A well-formed identity request with values from the seed, and its connection data block.
std::vector<uint8_t> HcIdentityRequest(uint64_t seed);
// 1 when `reply` is the identity reply to `request` carrying the scripted user data and
// identity, field by field; says what differs otherwise.
int HcCheckIdentityReply(HcRun* run, const std::vector<uint8_t>& request, const std::vector<uint8_t>& reply);

// Starts the program with the service's start-up title; 0 (the run failed) when it cannot.
int HcStartProgram(HcRun* run, HcTarget* target);
// Starts it and waits for its tray window; null (the run failed) when either does not happen.
HWND HcStartWithWindow(HcRun* run, HcTarget* target);
// Connects, writes `request` whole and waits for the program's line containing `acceptedLine`;
// 0 (the run failed, saying which step) otherwise.
int HcSendRequest(HcRun* run, HcTarget* target, HcPipe* pipe, size_t* cursor, const std::vector<uint8_t>& request,
                  const char* acceptedLine);

// Posts a left-button press on the icon to the tray window, as the shell would.
int HcClick(HWND window);
// Posts the menu's Exit command.
int HcMenuExit(HWND window);

// Fails the run on every exception the program left unhandled (a crash); the ones it or the
// system's code handled themselves (Wine probes memory under its own handlers) are only shown.
void HcExpectNoCrash(HcRun* run, HcTarget* target);
// Waits for the program's end with exit code 0, and fails the run on a crash (HcExpectNoCrash).
void HcExpectCleanExit(HcRun* run, HcTarget* target, DWORD timeoutMs);
// At a scenario's end: the program's lines, all of them when verbose, the last ones after a failure.
void HcShowProgramLines(const HcRun* run, HcTarget* target);
// The end of every scenario: the program's lines shown (on a failure), the program ended and
// released, the stand-in's journal removed.
void HcEndRun(const HcRun* run, HcTarget* target);
// Connects to the program's pipe within HC_WAIT_MS; 0 with the run failed when it cannot.
int HcConnect(HcRun* run, HcPipe* pipe);
// Fails the run unless the journal ends with "Detach outstanding=0" and every block was handed back.
void HcExpectJournalBalanced(HcRun* run, const std::vector<std::string>& journal);
