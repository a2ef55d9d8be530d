// The simulator's script: the steps it runs, parsed from command-line arguments or from a
// script file (the same tokens, split on white space, "..." quoting, # comments). Requests
// of send/encode steps are encoded here, so a bad request fails before anything starts.
// Platform-free.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

enum SimStepKind {
  STEP_START,          // start [title=default|none|TEXT]
  STEP_CONNECT,        // connect [timeout=MS]
  STEP_NO_CONNECT,     // no-connect [timeout=MS]   (the pipe must not appear)
  STEP_DISCONNECT,     // disconnect
  STEP_SEND,           // send REQUEST [+ REQUEST ...]
  STEP_ENCODE,         // encode REQUEST [+ REQUEST ...]   (prints the bytes, writes nothing)
  STEP_REPLY,          // reply [timeout=MS] [FIELD=VALUE ...]
  STEP_NO_REPLY,       // no-reply [timeout=MS]
  STEP_PIPE_CLOSED,    // pipe-closed [timeout=MS]   (no reply, and the program's end of the pipe gone)
  STEP_POST,           // click, balloon-click, balloon-timeout, balloon-hide, menu-exit,
                       // notify LPARAM, command ID, post MSG WPARAM LPARAM,
                       // post-registered NAME (text: the name)   [timeout=MS]
  STEP_WAIT_WINDOW,    // wait-window [timeout=MS]
  STEP_WAIT_NO_WINDOW, // wait-no-window [timeout=MS]
  STEP_NO_WINDOW_UNTIL_EXIT,  // no-window-until-exit [timeout=MS]   (watched while it runs)
  STEP_SLEEP,          // sleep MS
  STEP_LINE,           // line TEXT [timeout=MS]
  STEP_NO_LINE,        // no-line TEXT
  STEP_DIALOG,         // dialog TITLE [timeout=MS] [set ID=TEXT ...] press ok|cancel
  STEP_MEMORY,         // memory
  STEP_EXIT,           // exit [timeout=MS] [code=N]
  STEP_NO_EXIT,        // no-exit [timeout=MS]   (the program must still run after the wait)
};

enum SimTitleMode { TITLE_DEFAULT = 0, TITLE_NONE = 1, TITLE_TEXT = 2 };

struct SimDialogItem {
  uint32_t id;
  std::string text;  // UTF-8
};

struct SimStep {
  SimStepKind kind;
  std::string source;     // the step's tokens as written, for progress and error lines
  int haveTimeout;        // else the run's default time-out applies
  uint32_t timeoutMs;
  std::string text;       // line/no-line text, dialog title, start title, post-registered name (UTF-8)
  int titleMode;          // start: -1 = the run's --title
  std::vector<uint8_t> bytes;  // send/encode: the whole batch
  uint32_t requestCount;
  uint32_t message;       // post
  uint32_t wParam;
  uint32_t lParam;
  std::vector<SimDialogItem> items;  // dialog
  int pressOk;            // dialog: 1 ok, 0 cancel
  std::vector<std::string> expects;  // reply: FIELD=VALUE checks
  uint32_t sleepMs;
  int haveCode;           // exit: expected exit code
  uint32_t code;
};

// Splits text into tokens: runs of non-blank characters, where "..." groups blanks into a
// token (inside quotes \" and \\ stand for " and \); a token that starts with # begins a
// comment up to the end of its line. Returns 0 for an unterminated quote.
int SimSplitTokens(const std::string& text, std::vector<std::string>* tokens, std::string* error);

// Reads a whole file (binary) into `text`; 0 with `*error` set when it cannot be read.
int SimReadFile(const std::string& path, std::string* text, std::string* error);

// Parses a token sequence into steps. `@FILE` in a send/encode step names a request file
// (SimEncodeRequestText). Returns 0 with `*error` naming the token at fault.
int SimParseSteps(const std::vector<std::string>& tokens, std::vector<SimStep>* steps, std::string* error);

// The start-up title option: "default", "none" or any other text. Sets mode and text.
void SimParseTitle(const std::string& value, int* mode, std::string* text);
