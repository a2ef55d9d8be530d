// service-sim.exe: plays the access-control service (and the user) for VeskelTray.exe.
// The command line is options, then steps; see README.md beside this file.
#include <stdio.h>
#include <windows.h>

#include <string>
#include <vector>

#include "sim_bytes.h"
#include "sim_output.h"
#include "sim_run.h"
#include "sim_script.h"

namespace {

const char kUsage[] =
    "usage: service-sim.exe [--program PATH] [--title default|none|TEXT] [--debug] [--human]\n"
    "                       [--timestamps] [--timeout MS] [--script FILE | STEP...]\n"
    "steps: start [title=...] | connect | no-connect | disconnect | send REQUEST [+ REQUEST...]\n"
    "       encode ... | reply [timeout=MS] [FIELD=VALUE...] | no-reply | pipe-closed | click\n"
    "       balloon-click | balloon-timeout | balloon-hide | menu-exit | notify N | command N\n"
    "       post M W L | post-registered NAME\n"
    "       wait-window | wait-no-window | no-window-until-exit | sleep MS | line TEXT | no-line TEXT\n"
    "       dialog TITLE [set ID=TEXT...] press ok|cancel | memory | exit [code=N]\n"
    "       (waits take timeout=MS; REQUEST is FIELD=VALUE tokens, raw=HEX or @FILE)\n";

// Returns the exit code, so wmain can report and leave in one statement.
int UsageError(const std::string& message) {
  (void)fprintf(stderr, "service-sim: %s\n%s", message.c_str(), kUsage);
  (void)fflush(stderr);
  return 2;
}

int TakesSteps(const std::vector<SimStep>& steps, SimStepKind kind) {
  for (const SimStep& step : steps) {
    if (step.kind == kind) return 1;
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  // Index 0 is the program's own name; the length -1 converts up to the terminating NUL.
  for (int i = 1; i < argc; ++i) args.push_back(SimUtf8FromWide(argv[i], -1));

  SimRunOptions options = SimRunOptions();
  options.titleMode = TITLE_DEFAULT;
  options.timeoutMs = 60000;  // a budget: every wait ends as soon as its thing appears
  int timestamps = 0;
  std::string script;
  size_t at = 0;
  // The first argument without "--" ends the options and leaves `at` on the first step; a later
  // "--" argument goes to the step parser.
  for (; at < args.size() && args[at].compare(0, 2, "--") == 0; ++at) {
    const std::string& option = args[at];
    // An option that needs a value but stands last matches no branch below and ends in the usage
    // error.
    const int hasValue = at + 1 < args.size();
    if (option == "--debug") {
      options.debug = 1;
    } else if (option == "--human") {
      options.human = 1;
    } else if (option == "--timestamps") {
      timestamps = 1;
    } else if (option == "--program" && hasValue) {
      options.programPath = args[++at];
    } else if (option == "--title" && hasValue) {
      SimParseTitle(args[++at], &options.titleMode, &options.title);
    } else if (option == "--script" && hasValue) {
      script = args[++at];
    } else if (option == "--timeout" && hasValue) {
      if (!SimParseU32(args[++at], &options.timeoutMs)) return UsageError("bad --timeout '" + args[at] + "'");
    } else if (option == "--help") {
      (void)fputs(kUsage, stdout);
      return 0;
    } else {
      return UsageError("unknown option or missing value: " + option);
    }
  }

  std::vector<std::string> tokens(args.begin() + static_cast<std::ptrdiff_t>(at), args.end());
  std::string error;
  if (!script.empty()) {
    std::string text;
    if (!tokens.empty()) return UsageError("give steps either in --script FILE or on the command line");
    // The short circuit keeps a file that could not be read from being split; either failure
    // leaves its text in `error`.
    if (!SimReadFile(script, &text, &error) || !SimSplitTokens(text, &tokens, &error)) {
      return UsageError(script + ": " + error);
    }
  }
  std::vector<SimStep> steps;
  if (!SimParseSteps(tokens, &steps, &error)) return UsageError(error);
  // A start step anywhere in the list suppresses the implied one.
  if (!options.programPath.empty() && !TakesSteps(steps, STEP_START)) {
    // --program alone starts the program before the first step.
    SimStep start = SimStep();
    start.kind = STEP_START;
    start.titleMode = -1;
    start.source = "start";
    steps.insert(steps.begin(), start);
  }
  if ((TakesSteps(steps, STEP_LINE) || TakesSteps(steps, STEP_NO_LINE)) && !options.debug) {
    return UsageError("line and no-line steps need --debug");
  }
  // Checked after the implied start is inserted, so --program PATH alone is a complete command
  // line.
  if (steps.empty()) return UsageError("no steps");

  SimOutputInit(timestamps);
  return SimRun(&options, steps);
}
