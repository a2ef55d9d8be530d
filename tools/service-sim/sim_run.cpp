// The step runner of the service simulator.
#include "sim_run.h"

#include <windows.h>

#include "product.h"
#include "sim_bytes.h"
#include "sim_output.h"
#include "sim_pipe.h"
#include "sim_program.h"
#include "sim_reply.h"
#include "sim_request.h"
#include "tool_window.h"

namespace {

// Both the class and the title have to match for a window to count as the tray window; the lookups
// in this file pass the two together.
#define SIM_TRAY_CLASS L"VESKEL"
#define SIM_TRAY_TITLE L"Veskel"
// The system's predefined class for dialog boxes. Many dialogs share it, so RunDialog relies on
// the title to find the right one.
#define SIM_DIALOG_CLASS L"#32770"

// Lives on SimRun's stack for one run and is passed to each step that needs it. The programs are
// stored inline, so a pointer to an entry stays valid until the run ends.
struct SimRunState {
  const SimRunOptions* options;
  SimPipe pipe;
  SimProgram programs[SIM_MAX_PROGRAMS];
  // Counts successful starts. Entries are not removed when a program ends, so SIM_MAX_PROGRAMS
  // limits the starts of a whole run, not the programs alive at one time.
  int programCount;
  size_t lineCursor;  // `line` steps match lines after the previous match
  std::vector<uint8_t> lastRequest;  // the newest well-formed request sent, which replies answer
};

// The first program gets no suffix, which keeps the lines of a one-program script short; the
// second one yields " program=2".
std::string ProgramSuffix(const SimProgram* program) {
  return program->index > 1 ? SimFormat(" program=%d", program->index) : std::string();
}

// The newest program whose end has not been reported, or null.
SimProgram* CurrentProgram(SimRunState* state) {
  // Searching from the end makes successive exit steps work from the newest program back: with
  // three started and the third already reported, the second is returned.
  for (int i = state->programCount - 1; i >= 0; --i) {
    if (!state->programs[i].reported) return &state->programs[i];
  }
  return nullptr;
}

// Escapes the same two characters that SimSplitTokens unescapes inside quotes, so a"b is shown as
// "a\"b" and can be pasted back into a script.
std::string QuotedUtf8(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// Starts one more program in the next free slot. The slot only becomes visible to the other steps
// once programCount is raised, which happens after the start has worked.
int RunStart(SimRunState* state, const SimStep* step, std::string* error) {
  if (state->options->programPath.empty()) {
    *error = "no program: give --program PATH";
    return 0;
  }
  if (state->programCount == SIM_MAX_PROGRAMS) {
    *error = "too many programs started";
    return 0;
  }
  // The mode and the text are chosen by the same test, so a step's mode is never combined with the
  // run's text. A titleMode of -1 means that the step gave no title.
  int mode = step->titleMode >= 0 ? step->titleMode : state->options->titleMode;
  const std::string text = step->titleMode >= 0 ? step->text : state->options->title;
  const std::wstring title = mode == TITLE_DEFAULT ? std::wstring(PRODUCT_DISPLAY_NAME) : SimWideFromUtf8(text);
  SimProgram* program = &state->programs[state->programCount];
  // Numbers shown to the user begin at 1, so slot 0 is program 1.
  program->index = state->programCount + 1;
  if (!SimProgramStart(program, SimWideFromUtf8(state->options->programPath), mode != TITLE_NONE, title,
                       state->options->debug, error)) {
    // programCount has not been raised yet, so FinishPrograms would not release this slot. It is
    // released here and blanked.
    SimProgramRelease(program);
    *program = SimProgram();
    return 0;
  }
  state->programCount++;
  // No title is shown as a bare none, while a real title is shown in quotes.
  const std::string shownTitle = mode == TITLE_NONE ? std::string("none")
                                                    : QuotedUtf8(SimUtf8FromWide(title.c_str(), -1));
  SimOutputLine(SimFormat("start program=%d pid=%lu debug=%d title=", program->index,
                          static_cast<unsigned long>(program->processId), state->options->debug) + shownTitle);
  return 1;
}

int RunReply(SimRunState* state, const SimStep* step, DWORD timeoutMs, std::string* error) {
  std::vector<uint8_t> bytes;
  const int expectReply = step->kind == STEP_REPLY;
  // Waiting for a reply that does not come ends the run, so that read gives up as a service
  // does; waiting for silence keeps the pipe for the steps after it.
  const int outcome = SimPipeReadReply(&state->pipe, timeoutMs, expectReply, &bytes, error);
  if (outcome == READ_FAILED) return 0;
  if (outcome == READ_CLOSED || (outcome == READ_TIMEOUT && bytes.empty())) {
    SimOutputLine(outcome == READ_CLOSED ? "reply none: pipe closed" : "reply none: timeout");
    if (expectReply) {
      *error = outcome == READ_CLOSED ? "the pipe closed without a reply" : "no reply in time";
      return 0;
    }
    // pipe-closed: silence is not enough, the program's end of the pipe must have gone.
    if (outcome != READ_CLOSED && step->kind == STEP_PIPE_CLOSED) {
      *error = "the pipe stayed open";
      return 0;
    }
    return 1;
  }
  if (outcome != READ_REPLY) {
    std::string hex;
    SimAppendHex(&hex, bytes.data(), bytes.size());
    SimOutputLine(SimFormat("reply short: %s after %u bytes data=", outcome == READ_SHORT ? "pipe closed" : "timeout",
                            static_cast<unsigned>(bytes.size())) + hex);
    *error = "an incomplete reply";
    return 0;
  }
  SimReply reply;
  SimDecodeReply(bytes.data(), bytes.size(), &reply);
  if (!state->lastRequest.empty()) SimAddAnswerField(&reply, bytes.data(), bytes.size(), state->lastRequest);
  SimOutputLine(SimFormatReplyLine(&reply));
  if (state->options->human) {
    std::string block = SimFormatReplyHuman(&reply);
    if (!block.empty() && block.back() == '\n') block.pop_back();
    SimOutputLine(block);
  }
  if (!expectReply) {
    *error = "a reply came where none was expected";
    return 0;
  }
  for (const std::string& expectation : step->expects) {
    if (!SimReplyMatches(&reply, expectation, error)) return 0;
  }
  return 1;
}

// Waits for the dialog, fills in its controls and then presses a button. The time-out covers only
// the wait for the dialog. A control that is not found ends the step before the press, leaving the
// earlier texts in place.
int RunDialog(const SimStep* step, DWORD timeoutMs, std::string* error) {
  const std::wstring title = SimWideFromUtf8(step->text);
  HWND dialog = ToolWaitForVisibleWindow(SIM_DIALOG_CLASS, title.c_str(), timeoutMs);
  if (dialog == nullptr) {
    *error = SimFormat("no dialog titled %s within %lu ms", QuotedUtf8(step->text).c_str(),
                       static_cast<unsigned long>(timeoutMs));
    return 0;
  }
  // The line is collected while the controls are set and printed only after the button press was
  // posted, so a failed step leaves just its error.
  std::string line = "dialog " + QuotedUtf8(step->text);
  for (const SimDialogItem& item : step->items) {
    if (!ToolSetDialogText(dialog, item.id, SimWideFromUtf8(item.text))) {
      *error = SimFormat("the dialog has no control %u", item.id);
      return 0;
    }
    line += SimFormat(" set=%u", item.id);
  }
  if (!ToolPressDialogButton(dialog, step->pressOk)) {
    *error = "cannot post the button press";
    return 0;
  }
  SimOutputLine(line + (step->pressOk ? " pressed=ok" : " pressed=cancel"));
  return 1;
}

int RunExit(SimRunState* state, const SimStep* step, DWORD timeoutMs, std::string* error) {
  SimProgram* program = CurrentProgram(state);
  if (program == nullptr) {
    *error = "no program is running";
    return 0;
  }
  // Set before the wait because both outcomes below print an end line. FinishPrograms then does
  // not report this program again but still releases it, and CurrentProgram moves on to an older
  // one.
  program->reported = 1;
  DWORD code = 0;
  if (!SimProgramWaitExit(program, timeoutMs, &code)) {
    SimProgramKill(program);
    SimOutputLine(SimFormat("exit none: killed after %lu ms", static_cast<unsigned long>(timeoutMs)) +
                  ProgramSuffix(program));
    *error = "the program did not end in time";
    return 0;
  }
  SimOutputLine(SimFormat("exit code=%lu", static_cast<unsigned long>(code)) + ProgramSuffix(program));
  // Without code= any exit code is accepted. The comparison is unsigned, so a program that returns
  // -1 is matched by code=4294967295.
  if (step->haveCode && step->code != code) {
    *error = SimFormat("exit code %lu, expected %u", static_cast<unsigned long>(code), step->code);
    return 0;
  }
  return 1;
}

// A program that must not have ended yet: it is still there when the wait runs out.
int RunNoExit(SimRunState* state, DWORD timeoutMs, std::string* error) {
  SimProgram* program = CurrentProgram(state);
  if (program == nullptr || program->debuggee.process == nullptr) {
    *error = "no program is running";
    return 0;
  }
  const double start = SimNowMs();
  if (WaitForSingleObject(program->debuggee.process, timeoutMs) != WAIT_TIMEOUT) {
    *error = SimFormat("the program ended %.0f ms after the wait began", SimNowMs() - start);
    return 0;
  }
  SimOutputLine(SimFormat("no-exit ok ms=%lu", static_cast<unsigned long>(timeoutMs)));
  return 1;
}

// A program that must never show its window: watched from now until it ends, so that a window
// that comes and goes while it runs is seen too.
int RunNoWindowUntilExit(SimRunState* state, DWORD timeoutMs, std::string* error) {
  // The program is not marked as reported here, so an exit step after this one can still check its
  // exit code.
  SimProgram* program = CurrentProgram(state);
  if (program == nullptr || program->debuggee.process == nullptr) {
    *error = "no program is running";
    return 0;
  }
  const double start = SimNowMs();
  for (;;) {
    // The 1 ms wait also paces the loop. Its result is kept until after the window lookup, so
    // there is one last look once the program has ended.
    const DWORD ended = WaitForSingleObject(program->debuggee.process, 1);
    // FindWindowW searches the top-level windows of the desktop, not just those of the watched
    // program, so a matching window left by another instance fails the step as well.
    if (FindWindowW(SIM_TRAY_CLASS, SIM_TRAY_TITLE) != nullptr) {
      *error = SimFormat("the tray window appeared %.0f ms after the watch began", SimNowMs() - start);
      return 0;
    }
    if (ended == WAIT_OBJECT_0) break;
    if (SimNowMs() - start >= timeoutMs) {
      *error = SimFormat("the program still runs after %lu ms", static_cast<unsigned long>(timeoutMs));
      return 0;
    }
  }
  SimOutputLine(SimFormat("no window until exit ms=%.0f", SimNowMs() - start));
  return 1;
}

int RunStep(SimRunState* state, const SimStep* step, std::string* error) {
  const DWORD timeoutMs = step->haveTimeout ? step->timeoutMs : state->options->timeoutMs;
  switch (step->kind) {
    case STEP_START:
      return RunStart(state, step, error);
    case STEP_CONNECT: {
      DWORD elapsed = 0;
      if (state->pipe.handle != INVALID_HANDLE_VALUE) {
        *error = "already connected (disconnect first)";
        return 0;
      }
      if (!SimPipeConnect(&state->pipe, timeoutMs, &elapsed, error)) return 0;
      SimOutputLine(SimFormat("connect ok ms=%lu", static_cast<unsigned long>(elapsed)));
      return 1;
    }
    case STEP_NO_CONNECT: {
      // A program that must not serve: the pipe stays absent for the whole wait.
      DWORD elapsed = 0;
      std::string ignored;
      SimPipe probe;
      SimPipeInit(&probe);
      const int connected = SimPipeConnect(&probe, timeoutMs, &elapsed, &ignored);
      SimPipeClose(&probe);
      if (probe.event != nullptr) CloseHandle(probe.event);
      if (connected) {
        *error = SimFormat("the pipe accepted a client after %lu ms", static_cast<unsigned long>(elapsed));
        return 0;
      }
      SimOutputLine(SimFormat("no-connect ok ms=%lu", static_cast<unsigned long>(timeoutMs)));
      return 1;
    }
    case STEP_DISCONNECT:
      SimPipeClose(&state->pipe);
      SimOutputLine("disconnect ok");
      return 1;
    case STEP_SEND:
      if (!SimPipeWrite(&state->pipe, step->bytes, timeoutMs, error)) return 0;
      SimNewestWellFormedRequest(step->bytes, &state->lastRequest);
      SimOutputLine(SimFormat("send requests=%u bytes=%u", step->requestCount, static_cast<unsigned>(step->bytes.size())));
      return 1;
    case STEP_ENCODE: {
      std::string hex;
      SimAppendHex(&hex, step->bytes.data(), step->bytes.size());
      SimOutputLine(SimFormat("encode requests=%u bytes=%u hex=", step->requestCount,
                              static_cast<unsigned>(step->bytes.size())) + hex);
      return 1;
    }
    case STEP_REPLY:
    case STEP_NO_REPLY:
    case STEP_PIPE_CLOSED:
      return RunReply(state, step, timeoutMs, error);
    case STEP_POST: {
      HWND window = ToolWaitForWindow(SIM_TRAY_CLASS, SIM_TRAY_TITLE, timeoutMs);
      if (window == nullptr) {
        *error = SimFormat("no tray window within %lu ms", static_cast<unsigned long>(timeoutMs));
        return 0;
      }
      // post-registered: the same number the program got from RegisterWindowMessageW.
      const UINT message =
          step->text.empty() ? step->message : RegisterWindowMessageW(SimWideFromUtf8(step->text).c_str());
      if (message == 0) {
        *error = SimFormat("RegisterWindowMessageW failed (error %lu)", static_cast<unsigned long>(GetLastError()));
        return 0;
      }
      if (!PostMessageW(window, message, step->wParam, static_cast<LPARAM>(step->lParam))) {
        *error = SimFormat("PostMessageW failed (error %lu)", static_cast<unsigned long>(GetLastError()));
        return 0;
      }
      SimOutputLine(SimFormat("post message=0x%x wParam=%u lParam=0x%x", message, step->wParam, step->lParam));
      return 1;
    }
    case STEP_WAIT_WINDOW: {
      const double start = SimNowMs();
      if (ToolWaitForWindow(SIM_TRAY_CLASS, SIM_TRAY_TITLE, timeoutMs) == nullptr) {
        *error = SimFormat("no tray window within %lu ms", static_cast<unsigned long>(timeoutMs));
        return 0;
      }
      SimOutputLine(SimFormat("window found ms=%.0f", SimNowMs() - start));
      return 1;
    }
    case STEP_WAIT_NO_WINDOW: {
      const double start = SimNowMs();
      if (!ToolWaitForNoWindow(SIM_TRAY_CLASS, SIM_TRAY_TITLE, timeoutMs)) {
        *error = SimFormat("the tray window is still there after %lu ms", static_cast<unsigned long>(timeoutMs));
        return 0;
      }
      SimOutputLine(SimFormat("window gone ms=%.0f", SimNowMs() - start));
      return 1;
    }
    case STEP_NO_WINDOW_UNTIL_EXIT:
      return RunNoWindowUntilExit(state, timeoutMs, error);
    case STEP_SLEEP:
      Sleep(step->sleepMs);
      SimOutputLine(SimFormat("sleep ms=%u", step->sleepMs));
      return 1;
    case STEP_LINE:
      if (!SimWaitForLine(step->text, timeoutMs, &state->lineCursor)) {
        *error = SimFormat("no line containing %s within %lu ms", QuotedUtf8(step->text).c_str(),
                           static_cast<unsigned long>(timeoutMs));
        return 0;
      }
      SimOutputLine("line ok " + QuotedUtf8(step->text));
      return 1;
    case STEP_NO_LINE:
      if (SimAnyLineContains(step->text)) {
        *error = "a line contains " + QuotedUtf8(step->text);
        return 0;
      }
      SimOutputLine("no-line ok " + QuotedUtf8(step->text));
      return 1;
    case STEP_DIALOG:
      return RunDialog(step, timeoutMs, error);
    case STEP_MEMORY: {
      SimProgram* program = CurrentProgram(state);
      std::string line;
      if (program == nullptr) {
        *error = "no program is running";
        return 0;
      }
      if (!SimProgramMemory(program, &line, error)) return 0;
      SimOutputLine(line);
      return 1;
    }
    case STEP_EXIT:
      return RunExit(state, step, timeoutMs, error);
    case STEP_NO_EXIT:
      return RunNoExit(state, timeoutMs, error);
  }
  return 0;
}

// After the steps: every program not yet reported is waited for (or, after a failure,
// ended at once) and its end reported.
int FinishPrograms(SimRunState* state, int failed) {
  int result = 1;
  for (int i = 0; i < state->programCount; ++i) {
    SimProgram* program = &state->programs[i];
    // A program that an exit step has reported only needs its release below.
    if (!program->reported) {
      program->reported = 1;
      DWORD code = 0;
      // After a failure the wait is zero, which still picks up the exit code of a program that has
      // already ended. Otherwise each program gets the full time-out in turn, so three hanging
      // programs take three time-outs.
      if (SimProgramWaitExit(program, failed ? 0 : state->options->timeoutMs, &code)) {
        SimOutputLine(SimFormat("exit code=%lu", static_cast<unsigned long>(code)) + ProgramSuffix(program));
      } else {
        SimProgramKill(program);
        SimOutputLine((failed ? std::string("exit none: killed (the run failed)")
                              : SimFormat("exit none: killed after %lu ms",
                                          static_cast<unsigned long>(state->options->timeoutMs))) +
                      ProgramSuffix(program));
        // After a failed step the kill is plain clean-up; in a run that had worked so far it turns
        // the result into a failure.
        if (!failed) {
          SimOutputLine(SimFormat("error: the program did not end within %lu ms",
                                  static_cast<unsigned long>(state->options->timeoutMs)));
          result = 0;
        }
      }
    }
    // Done for reported programs too, and only after the wait or kill above, which still use the
    // program's entry.
    SimProgramRelease(program);
  }
  return result;
}

}  // namespace

// Announces and runs the steps one by one until the first failure, then finishes the programs,
// closes the pipe and prints the result line. This clean-up runs after a failure too, so a failed
// step does not leave its programs behind.
int SimRun(const SimRunOptions* options, const std::vector<SimStep>& steps) {
  SimRunState run = SimRunState();
  SimRunState* state = &run;
  state->options = options;
  SimPipeInit(&state->pipe);
  SimProgramsInit();
  int failed = 0;
  for (size_t i = 0; i < steps.size() && !failed; ++i) {
    const SimStep* step = &steps[i];
    // Printed before the step runs, so that during a long wait the last line names the step in
    // progress.
    SimOutputLine(SimFormat("step %u: ", static_cast<unsigned>(i + 1)) + step->source);
    const double start = SimNowMs();
    std::string error;
    if (!RunStep(state, step, &error)) {
      SimOutputLine(SimFormat("error: step %u (", static_cast<unsigned>(i + 1)) + step->source + "): " + error);
      failed = 1;
    }
    // The timing line is printed for a failed step too, after its error line.
    if (SimTimestamps()) {
      const double end = SimNowMs();
      SimOutputLine(SimFormat("time step=%u start=%.3f end=%.3f ms=%.3f", static_cast<unsigned>(i + 1), start, end,
                              end - start));
    }
  }
  // The connection is still open while the programs are waited for. A script whose program ends
  // only when its client leaves needs a disconnect step.
  if (!FinishPrograms(state, failed)) failed = 1;
  SimPipeClose(&state->pipe);
  if (state->pipe.event != nullptr) CloseHandle(state->pipe.event);
  SimOutputLine(failed ? "result failed" : "result ok");
  return failed ? 1 : 0;
}
