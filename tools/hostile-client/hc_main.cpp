// hostile-client.exe: attacks VeskelTray.exe (beside it) over its pipe and its named objects,
// one scenario per run; prints what it did and "result ok" or "result failed" last.
//
//   hostile-client.exe fuzz [--seed N] [--batches N]   (no --seed: a fresh seed, printed)
//   hostile-client.exe squat-event NAME mutex|signalled
//   hostile-client.exe squat-pipe
//   hostile-client.exe vanish before-click|after-click|during-dialog|unread-reply
//   hostile-client.exe startup window|no-window [--journal-line TEXT ...]
//   hostile-client.exe repeat identity|interactive
//   hostile-client.exe late same|other   (in a prefix that reports Windows 2000)
//   hostile-client.exe messages debugger|plain
//   hostile-client.exe flood [tiny-exit|tiny-click] [--seed N]   (no --seed: a fresh seed, printed)
//   (every scenario also takes --program PATH and --verbose: every debugger line of the program)
#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "hc_batches.h"
#include "hc_scenarios.h"

namespace {

std::string Narrow(const wchar_t* text) {
  std::string result;
  for (; *text != 0; ++text) result.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  return result;
}

std::wstring ProgramBesideUs() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring text(path, length);
  const size_t slash = text.find_last_of(L"\\/");
  return (slash == std::wstring::npos ? std::wstring() : text.substr(0, slash + 1)) + L"VeskelTray.exe";
}

// A seed that differs from run to run: the clock, the performance counter and our process id,
// mixed. Kept to twelve digits, easy to copy into a replay.
uint64_t FreshSeed() {
  LARGE_INTEGER counter = {};
  FILETIME now = {};
  QueryPerformanceCounter(&counter);
  GetSystemTimeAsFileTime(&now);
  HcRandom mix;
  HcRandomSeed(&mix, static_cast<uint64_t>(counter.QuadPart) ^ (static_cast<uint64_t>(now.dwHighDateTime) << 32 |
                                                                now.dwLowDateTime) ^
                         static_cast<uint64_t>(GetCurrentProcessId()) << 40);
  const uint64_t seed = static_cast<uint64_t>(HcRandomNext(&mix)) << 32 | HcRandomNext(&mix);
  return seed % 1000000000000ull;
}

int Usage() {
  HcSay("usage: hostile-client fuzz|squat-event|squat-pipe|vanish|startup|repeat|late|messages|flood ... (see hc_main.cpp)");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  HcRun run = {};
  std::vector<std::wstring> positional;
  std::vector<std::string> journal;
  run.programPath = ProgramBesideUs();
  run.seed = 20240611;  // the scenarios other than fuzz build their requests from it
  int seedGiven = 0;
  run.batches = 3000;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg == L"--program" && i + 1 < argc) {
      run.programPath = argv[++i];
    } else if (arg == L"--seed" && i + 1 < argc) {
      run.seed = _wcstoui64(argv[++i], nullptr, 0);
      seedGiven = 1;
    } else if (arg == L"--batches" && i + 1 < argc) {
      run.batches = static_cast<unsigned>(wcstoul(argv[++i], nullptr, 0));
    } else if (arg == L"--verbose") {
      run.verbose = 1;
    } else if (arg == L"--journal-line" && i + 1 < argc) {
      journal.push_back(Narrow(argv[++i]));
    } else if (arg.size() > 2 && arg.compare(0, 2, L"--") == 0) {
      return Usage();
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.empty()) return Usage();
  const std::wstring& scenario = positional[0];
  const std::wstring second = positional.size() > 1 ? positional[1] : L"";
  const std::wstring third = positional.size() > 2 ? positional[2] : L"";
  if (scenario == L"fuzz") {
    if (!seedGiven) run.seed = FreshSeed();
    HcRunFuzz(&run);
  } else if (scenario == L"squat-event" && !second.empty() && (third == L"mutex" || third == L"signalled")) {
    HcRunSquatEvent(&run, second.c_str(), third == L"signalled");
  } else if (scenario == L"squat-pipe" && second.empty()) {
    HcRunSquatPipe(&run);
  } else if (scenario == L"vanish" && !second.empty()) {
    HcRunVanish(&run, Narrow(second.c_str()).c_str());
  } else if (scenario == L"repeat" && (second == L"identity" || second == L"interactive")) {
    HcRunClicksAfterAnswer(&run, second == L"interactive");
  } else if (scenario == L"late" && (second == L"same" || second == L"other")) {
    HcRunLateRequest(&run, second == L"other");
  } else if (scenario == L"messages" && (second == L"debugger" || second == L"plain")) {
    HcRunMessagesAfterAnswer(&run, second == L"plain");
  } else if (scenario == L"flood" && (second.empty() || second == L"tiny-exit" || second == L"tiny-click")) {
    if (!seedGiven) run.seed = FreshSeed();
    HcRunFlood(&run, !second.empty(), second == L"tiny-click");
  } else if (scenario == L"startup" && (second == L"window" || second == L"no-window")) {
    HcRunStartup(&run, second == L"window", journal);
  } else {
    return Usage();
  }
  HcSay(run.failed ? "result failed" : "result ok");
  return run.failed ? 1 : 0;
}
