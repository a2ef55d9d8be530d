// Shared pieces of the hostile client's scenarios.
#include "hc_common.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "channel/message_format.h"
#include "product.h"
#include "tool_window.h"

// Holds the steps that scenarios share: setting up a run, starting the program, sending it a
// request, and judging its reply, its exit and its journal. Expected values are computed from the
// run's seed, so the setup can hand them over through the environment and the reply check can work
// them out again. Checks report through HcFail, which marks the run as failed and lets it
// continue. HcPrepareStandin belongs before the program's start, and HcEndRun comes last because
// it ends the program and deletes the journal.
void HcSay(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vprintf(format, arguments);
  va_end(arguments);
  printf("\n");
  fflush(stdout);
}

// Only records the failure: it neither stops the run nor cleans up, so the caller returns by
// itself. Text beyond 1023 characters is cut off.
void HcFail(HcRun* run, const char* format, ...) {
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  if (run->reportSeed) {
    printf("FAIL: %s (seed %llu)\n", text, static_cast<unsigned long long>(run->seed));
  } else {
    printf("FAIL: %s\n", text);
  }
  fflush(stdout);
  run->failed = 1;
}

std::wstring HcScriptedIdentity(const HcRun* run) {
  wchar_t text[64];
  // Seed 1234567 gives "hostile-34567"; the remainder keeps the number to five digits.
  wsprintfW(text, L"hostile-%lu", static_cast<unsigned long>(run->seed % 100000));
  return text;
}

std::vector<uint8_t> HcScriptedUserData(const HcRun* run) {
  std::vector<uint8_t> bytes;
  // Between 5 and 11 bytes, counting up from 0xA0: seed 12 gives 5 + 5 = 10 bytes, 0xA0 to 0xA9.
  for (unsigned i = 0; i < 5 + run->seed % 7; ++i) bytes.push_back(static_cast<uint8_t>(0xA0 + i));
  return bytes;
}

// Changes this process's own environment, which a child process receives as it stands when it is
// created; later changes would not reach a running program.
void HcPrepareStandin(HcRun* run) {
  wchar_t directory[MAX_PATH] = {};
  wchar_t path[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, directory);
  // The temporary path already ends in a backslash. The process id keeps the journals of runs side
  // by side apart.
  wsprintfW(path, L"%shostile-journal-%lu.txt", directory, static_cast<unsigned long>(GetCurrentProcessId()));
  run->journalPath = path;
  // A file left by an earlier process with the same id would otherwise mix its lines into this
  // run.
  DeleteFileW(path);
  std::wstring userData = L"hex:";
  for (uint8_t byte : HcScriptedUserData(run)) {
    wchar_t hex[4];
    // Two digits per byte, so 0xA0 and 0xA1 become "hex:a0a1".
    wsprintfW(hex, L"%02x", byte);
    userData += hex;
  }
  SetEnvironmentVariableW(L"STANDIN_JOURNAL", path);
  SetEnvironmentVariableW(L"STANDIN_MODE", L"script");
  SetEnvironmentVariableW(L"STANDIN_IDENTITY", (L"text:" + HcScriptedIdentity(run)).c_str());
  SetEnvironmentVariableW(L"STANDIN_USERDATA", userData.c_str());
  // Null removes the variable, so a value inherited or set earlier does not carry over into this
  // run.
  SetEnvironmentVariableW(L"STANDIN_IDENTITY_RESULT", nullptr);
}

std::vector<std::string> HcReadJournal(const HcRun* run) {
  std::vector<std::string> lines;
  // Sharing for writing lets the journal be read while its writer still has it open.
  HANDLE file = CreateFileW(run->journalPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  // A journal that cannot be opened looks the same to the caller as an empty one.
  if (file == INVALID_HANDLE_VALUE) return lines;
  std::string text;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
  CloseHandle(file);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline still counts; `start` then moves past the end and the loop
    // stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

void HcRemoveJournal(const HcRun* run) { DeleteFileW(run->journalPath.c_str()); }

namespace {

// Copies no terminator and checks no width: the field must be zeroed beforehand and long enough
// for the text.
void Text(uint8_t* field, const char* text) { memcpy(field, text, strlen(text)); }

}  // namespace

std::vector<uint8_t> HcIdentityRequest(uint64_t seed) {
  // 3 to 42 bytes of connection data; seed 7 gives 10.
  const uint32_t connSize = 3 + static_cast<uint32_t>(seed % 40);
  std::vector<uint8_t> bytes(HEADER_SIZE + connSize, 0);
  RequestHeader* header = reinterpret_cast<RequestHeader*>(bytes.data());
  header->msgType = REQUEST_IDENTITY;
  SetLe32(&header->totalLength, static_cast<uint32_t>(bytes.size()));
  SetLe32(&header->opaqueA, 0xA5000000u + static_cast<uint32_t>(seed & 0xFFFF));
  SetLe32(&header->eapType, seed % 2 == 0 ? 25 : 13);
  SetLe32(&header->opaqueB, 0x5A5A0000u ^ static_cast<uint32_t>(seed >> 3));
  Text(reinterpret_cast<uint8_t*>(header->connectionName), "Hostile Office LAN");
  Text(reinterpret_cast<uint8_t*>(header->ssid), "after-the-storm");
  // The length of "after-the-storm", without a terminator.
  SetLe32(&header->ssidLength, 15);
  SetLe32(&header->eapFlags, 0x4);
  SetLe32(&header->connDataSize, connSize);
  SetLe32(&header->connDataOffset, 0);
  // Not read in a request; an identity reply rewrites them.
  SetLe32(&header->userDataSize, 0xDEAD);
  SetLe32(&header->userDataOffset, 0xBEEF);
  SetLe32(&header->uiDataSize, 0xFFFFFFFFu);
  SetLe32(&header->uiDataOffset, 0x77);
  for (uint32_t i = 0; i < connSize; ++i) bytes[HEADER_SIZE + i] = static_cast<uint8_t>(0x30 + i);
  return bytes;
}

int HcCheckIdentityReply(HcRun* run, const std::vector<uint8_t>& request, const std::vector<uint8_t>& reply) {
  const std::vector<uint8_t> userData = HcScriptedUserData(run);
  const std::wstring identity = HcScriptedIdentity(run);
  // The identity travels as two bytes per character. Seed 7 has 5 bytes of user data and the 9
  // characters of "hostile-7", so 5 + 18 = 23 bytes follow the header.
  const uint32_t expectedTotal = HEADER_SIZE + static_cast<uint32_t>(userData.size() + 2 * identity.size());
  if (reply.size() < HEADER_SIZE) {
    HcFail(run, "reply of %u bytes, shorter than a header", static_cast<unsigned>(reply.size()));
    return 0;
  }
  RequestHeader want;
  // Starting from the request's header means that every field not set below must come back
  // unchanged.
  memcpy(&want, request.data(), HEADER_SIZE);
  SetLe32(&want.totalLength, expectedTotal);
  SetLe32(&want.userDataSize, static_cast<uint32_t>(userData.size()));
  SetLe32(&want.userDataOffset, 0);
  // This size counts characters while the offset below counts bytes: 9 and 5 for seed 7.
  SetLe32(&want.uiDataSize, static_cast<uint32_t>(identity.size()));
  SetLe32(&want.uiDataOffset, static_cast<uint32_t>(userData.size()));
  std::vector<uint8_t> expected(reinterpret_cast<uint8_t*>(&want), reinterpret_cast<uint8_t*>(&want) + HEADER_SIZE);
  expected.insert(expected.end(), userData.begin(), userData.end());
  for (wchar_t unit : identity) {
    // Low byte first, whatever the host's own byte order.
    expected.push_back(static_cast<uint8_t>(unit & 0xFF));
    expected.push_back(static_cast<uint8_t>(unit >> 8));
  }
  if (reply == expected) return 1;
  // If one is merely a longer version of the other, this stops at the shorter length, and the
  // missing byte is printed as 00.
  size_t differs = 0;
  while (differs < reply.size() && differs < expected.size() && reply[differs] == expected[differs]) ++differs;
  HcFail(run, "identity reply differs at byte %u (got %u bytes, want %u; byte %02x, want %02x)",
         static_cast<unsigned>(differs), static_cast<unsigned>(reply.size()), static_cast<unsigned>(expected.size()),
         differs < reply.size() ? reply[differs] : 0, differs < expected.size() ? expected[differs] : 0);
  return 0;
}

int HcClick(HWND window) { return ToolClickTrayIcon(window); }

// Returns once the command is queued, not when the program has acted on it; HcExpectCleanExit does
// the waiting.
int HcMenuExit(HWND window) { return PostMessageW(window, WM_COMMAND, 40007 /* IDM_EXIT */, 0); }

void HcExpectCleanExit(HcRun* run, HcTarget* target, DWORD timeoutMs) {
  DWORD exitCode = 0;
  if (!HcTargetWaitExit(target, timeoutMs, &exitCode)) {
    HcFail(run, "the program did not end within %lu ms", static_cast<unsigned long>(timeoutMs));
    HcTargetKill(target);
  } else if (exitCode != 0) {
    HcFail(run, "the program ended with exit code 0x%lx", static_cast<unsigned long>(exitCode));
  }
  // Runs after a time-out too, so an exception recorded before the program hung is still reported.
  HcExpectNoCrash(run, target);
}

void HcExpectNoCrash(HcRun* run, HcTarget* target) {
  for (const std::string& exception : HcTargetExceptions(target)) {
    // Only an exception marked last-chance fails the run; others are printed for information.
    if (exception.find("last-chance") != std::string::npos) {
      HcFail(run, "the program crashed: %s", exception.c_str());
    } else {
      HcSay("hostile: handled exception in the program: %s", exception.c_str());
    }
  }
}

void HcShowProgramLines(const HcRun* run, HcTarget* target) {
  if (run->verbose || run->failed) HcTargetPrintLines(target, run->verbose ? 0 : 40);
}

// Lines are printed while the target still exists, and the program is ended before its journal is
// deleted, since an open file may refuse deletion.
void HcEndRun(const HcRun* run, HcTarget* target) {
  HcShowProgramLines(run, target);
  HcTargetKill(target);
  HcTargetRelease(target);
  HcRemoveJournal(run);
}

int HcConnect(HcRun* run, HcPipe* pipe) {
  DWORD error = 0;
  if (HcPipeConnect(pipe, HC_WAIT_MS, &error)) return 1;
  HcFail(run, "cannot connect to the program's pipe (error %lu)", static_cast<unsigned long>(error));
  return 0;
}

void HcExpectJournalBalanced(HcRun* run, const std::vector<std::string>& journal) {
  // Needs the journal of a program that has already ended, because the balance is expected in its
  // very last line.
  if (journal.empty() || journal.back() != "Detach outstanding=0") {
    HcFail(run, "the journal does not end with every block handed back: \"%s\"",
           journal.empty() ? "(empty)" : journal.back().c_str());
  }
  for (const std::string& line : journal) {
    // A find result of 0 means the line begins with the word. The spaces around known=1 keep a
    // value such as 10 from matching.
    if (line.find("FreeMemory") == 0 && line.find(" known=1 ") == std::string::npos) {
      HcFail(run, "a block went back to the method that it never handed out: %s", line.c_str());
    }
  }
}

int HcStartProgram(HcRun* run, HcTarget* target) {
  if (HcTargetStart(target, run->programPath, 1, PRODUCT_DISPLAY_NAME, run->plain)) return 1;
  HcFail(run, "cannot start the program (error %lu)", static_cast<unsigned long>(target->debuggee.startError));
  return 0;
}

// Null does not mean that nothing runs: the program may have started without showing its window,
// so the target must still be ended.
HWND HcStartWithWindow(HcRun* run, HcTarget* target) {
  if (!HcStartProgram(run, target)) return nullptr;
  HWND window = HcFindTrayWindow(HC_WAIT_MS);
  if (window == nullptr) HcFail(run, "the tray window did not appear");
  return window;
}

// Connecting, writing and waiting for the line each have their own HC_WAIT_MS, so a call can take
// three times that. The pipe is left open on success and on failure; closing it is up to the
// caller.
int HcSendRequest(HcRun* run, HcTarget* target, HcPipe* pipe, size_t* cursor, const std::vector<uint8_t>& request,
                  const char* acceptedLine) {
  DWORD error = 0;
  if (!HcConnect(run, pipe)) return 0;
  if (!HcPipeWrite(pipe, request, HC_WAIT_MS, &error)) {
    HcFail(run, "the request was not written (error %lu)", static_cast<unsigned long>(error));
    return 0;
  }
  // A finished write only shows that the pipe took the bytes; the program's own line shows that it
  // accepted them.
  if (!HcTargetWaitLine(target, acceptedLine, cursor, HC_WAIT_MS)) {
    HcFail(run, "the program did not accept the request (no \"%s\" line)", acceptedLine);
    return 0;
  }
  return 1;
}
