// Tokenises and parses the simulator's steps from the command line or a script file.
#include "sim_script.h"

#include <stdio.h>
#include <string.h>

#include "sim_bytes.h"
#include "sim_request.h"

namespace {

// Defined here because the parser does not include the Windows headers. The first value equals
// WM_COMMAND; the other two must match the numbers the program under test uses.
enum : uint32_t {
  SIM_WM_COMMAND = 0x0111,
  SIM_WM_TRAY_NOTIFY = 0x87B8,  // the notification icon's callback message
  SIM_IDM_EXIT = 40007,
};

// One row per step word. Several words can share a kind, as the STEP_POST ones do, and
// TakeStepArguments then tells them apart by name.
struct Keyword {
  const char* name;
  SimStepKind kind;
  // Starting values for the posted message. Words such as notify or command overwrite one of them
  // with their argument, and post overwrites all three.
  uint32_t message;  // STEP_POST shorthands
  uint32_t wParam;
  uint32_t lParam;
};

const Keyword kKeywords[] = {
    {"start", STEP_START, 0, 0, 0},
    {"connect", STEP_CONNECT, 0, 0, 0},
    {"no-connect", STEP_NO_CONNECT, 0, 0, 0},
    {"disconnect", STEP_DISCONNECT, 0, 0, 0},
    {"send", STEP_SEND, 0, 0, 0},
    {"encode", STEP_ENCODE, 0, 0, 0},
    {"reply", STEP_REPLY, 0, 0, 0},
    {"no-reply", STEP_NO_REPLY, 0, 0, 0},
    {"pipe-closed", STEP_PIPE_CLOSED, 0, 0, 0},
    {"click", STEP_POST, SIM_WM_TRAY_NOTIFY, 0, 0x201},            // WM_LBUTTONDOWN
    {"balloon-click", STEP_POST, SIM_WM_TRAY_NOTIFY, 0, 0x405},    // NIN_BALLOONUSERCLICK
    {"balloon-timeout", STEP_POST, SIM_WM_TRAY_NOTIFY, 0, 0x404},  // NIN_BALLOONTIMEOUT
    {"balloon-hide", STEP_POST, SIM_WM_TRAY_NOTIFY, 0, 0x403},     // NIN_BALLOONHIDE
    {"menu-exit", STEP_POST, SIM_WM_COMMAND, SIM_IDM_EXIT, 0},
    {"notify", STEP_POST, SIM_WM_TRAY_NOTIFY, 0, 0},
    {"command", STEP_POST, SIM_WM_COMMAND, 0, 0},
    {"post", STEP_POST, 0, 0, 0},
    {"post-registered", STEP_POST, 0, 0, 0},  // the message number of a registered name
    {"wait-window", STEP_WAIT_WINDOW, 0, 0, 0},
    {"wait-no-window", STEP_WAIT_NO_WINDOW, 0, 0, 0},
    {"no-window-until-exit", STEP_NO_WINDOW_UNTIL_EXIT, 0, 0, 0},
    {"sleep", STEP_SLEEP, 0, 0, 0},
    {"line", STEP_LINE, 0, 0, 0},
    {"no-line", STEP_NO_LINE, 0, 0, 0},
    {"dialog", STEP_DIALOG, 0, 0, 0},
    {"memory", STEP_MEMORY, 0, 0, 0},
    {"exit", STEP_EXIT, 0, 0, 0},
    {"no-exit", STEP_NO_EXIT, 0, 0, 0},
};

// The match is exact and case-sensitive. The result points into the static table, so it needs no
// release.
const Keyword* FindKeyword(const std::string& token) {
  for (const Keyword& keyword : kKeywords) {
    if (token == keyword.name) return &keyword;
  }
  return nullptr;
}

// Walks the token list for one step.
struct Cursor {
  // Borrowed from the caller, and must stay unchanged while parsing because Peek hands out
  // references into it.
  const std::vector<std::string>* tokens;
  // Index of the next unread token; it only moves forward, and equals the list's size at the end.
  size_t at;
};

// Has to be asked before Peek, which does not check the index.
int More(const Cursor* cursor) { return cursor->at < cursor->tokens->size(); }
const std::string& Peek(const Cursor* cursor) { return (*cursor->tokens)[cursor->at]; }

// A text shorter than the prefix compares unequal, so "time" does not pass for "timeout=".
int StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, strlen(prefix), prefix) == 0;
}

// The next token as a required argument (any text, also one that looks like a keyword).
int TakeArgument(Cursor* cursor, const char* what, std::string* value, std::string* error) {
  if (!More(cursor)) {
    *error = std::string("missing ") + what;
    return 0;
  }
  *value = Peek(cursor);
  cursor->at++;
  return 1;
}

// A missing token and a malformed number give different messages, both built from the same
// description of the argument.
int TakeNumber(Cursor* cursor, const char* what, uint32_t* value, std::string* error) {
  std::string text;
  if (!TakeArgument(cursor, what, &text, error)) return 0;
  if (!SimParseU32(text, value)) {
    *error = std::string("bad ") + what + " '" + text + "'";
    return 0;
  }
  return 1;
}

// Optional timeout=MS.
int TakeOptions(Cursor* cursor, SimStep* step, std::string* error) {
  // Having no option at all is fine. If timeout= is repeated, the last one wins.
  while (More(cursor) && StartsWith(Peek(cursor), "timeout=")) {
    // 8 is the length of "timeout=".
    if (!SimParseU32(Peek(cursor).substr(8), &step->timeoutMs)) {
      *error = "bad time-out '" + Peek(cursor) + "'";
      return 0;
    }
    step->haveTimeout = 1;
    cursor->at++;
  }
  return 1;
}

// Requests of a send/encode step: FIELD=VALUE tokens, '+' between requests, @FILE.
int TakeRequests(Cursor* cursor, SimStep* step, std::string* error) {
  // Collects fields until a '+' or the end of the list closes the request. For a=1 b=2 + c=3, the
  // '+' encodes the first request with two fields and the code after the loop encodes the second
  // with one, giving a requestCount of 2.
  SimRequest request;
  SimRequestInit(&request);
  int open = 0;  // a request has fields but is not encoded yet
  while (More(cursor)) {
    const std::string& token = Peek(cursor);
    if (token == "+") {
      if (!open) {
        *error = "'+' must stand between two requests";
        return 0;
      }
      if (!SimEncodeRequest(&request, &step->bytes, error)) return 0;
      step->requestCount++;
      // Starts the next request afresh, so fields of the previous one do not carry over.
      SimRequestInit(&request);
      open = 0;
    } else if (token.size() > 1 && token[0] == '@') {
      // The file's requests are appended to the batch at once, while an open request is still
      // waiting to be encoded; allowing both would swap their order.
      if (open) {
        *error = "'+' must stand between a request and @FILE";
        return 0;
      }
      std::string text;
      if (!SimReadFile(token.substr(1), &text, error)) return 0;
      // One file can add several requests, so the count is passed along to be raised there.
      if (!SimEncodeRequestText(text, &step->bytes, &step->requestCount, error)) {
        *error = token.substr(1) + ": " + *error;
        return 0;
      }
    } else if (token.find('=') != std::string::npos) {
      if (!SimRequestSetField(&request, token, error)) return 0;
      open = 1;
    } else {
      // A token of no known form is left unread and becomes the start of the next step.
      break;
    }
    cursor->at++;
  }
  // The last request has no '+' after it, so it is encoded here.
  if (open) {
    if (!SimEncodeRequest(&request, &step->bytes, error)) return 0;
    step->requestCount++;
  }
  if (step->requestCount == 0) {
    *error = "no request (give FIELD=VALUE tokens, raw=HEX or @FILE)";
    return 0;
  }
  return 1;
}

// The parts have a fixed order: title, timeout=, set items, press. A timeout= after set is read as
// an item and rejected, because "timeout" is not a control id.
int TakeDialog(Cursor* cursor, SimStep* step, std::string* error) {
  if (!TakeArgument(cursor, "dialog title", &step->text, error)) return 0;
  if (!TakeOptions(cursor, step, error)) return 0;
  if (More(cursor) && Peek(cursor) == "set") {
    cursor->at++;
    // The word press ends the items, so the number of ID=TEXT tokens is free and may be zero.
    while (More(cursor) && Peek(cursor) != "press") {
      const std::string& token = Peek(cursor);
      const size_t equals = token.find('=');
      SimDialogItem item;
      // Split at the first '=', so 12=a=b gives control 12 the text a=b, and 12= gives it an empty
      // text.
      if (equals == std::string::npos || !SimParseU32(token.substr(0, equals), &item.id)) {
        *error = "'" + token + "' is not ID=TEXT (a control id, then the text)";
        return 0;
      }
      item.text = token.substr(equals + 1);
      step->items.push_back(item);
      cursor->at++;
    }
  }
  if (!More(cursor) || Peek(cursor) != "press") {
    *error = "expected 'press ok|cancel'" + (More(cursor) ? ", found '" + Peek(cursor) + "'" : std::string());
    return 0;
  }
  cursor->at++;
  std::string button;
  if (!TakeArgument(cursor, "ok or cancel after press", &button, error)) return 0;
  if (button != "ok" && button != "cancel") {
    *error = "press takes ok or cancel, not '" + button + "'";
    return 0;
  }
  step->pressOk = button == "ok";
  return 1;
}

int TakeStepArguments(const Keyword* keyword, Cursor* cursor, SimStep* step, std::string* error) {
  switch (keyword->kind) {
    case STEP_START:
      if (More(cursor) && StartsWith(Peek(cursor), "title=")) {
        SimParseTitle(Peek(cursor).substr(6), &step->titleMode, &step->text);
        cursor->at++;
      }
      return 1;
    case STEP_SEND:
    case STEP_ENCODE:
      return TakeRequests(cursor, step, error);
    case STEP_REPLY:
      while (More(cursor) && Peek(cursor).find('=') != std::string::npos) {
        if (StartsWith(Peek(cursor), "timeout=")) {
          if (!TakeOptions(cursor, step, error)) return 0;
        } else {
          step->expects.push_back(Peek(cursor));
          cursor->at++;
        }
      }
      return 1;
    case STEP_POST:
      step->message = keyword->message;
      step->wParam = keyword->wParam;
      step->lParam = keyword->lParam;
      if (strcmp(keyword->name, "notify") == 0) {
        if (!TakeNumber(cursor, "notification code", &step->lParam, error)) return 0;
      } else if (strcmp(keyword->name, "command") == 0) {
        if (!TakeNumber(cursor, "command id", &step->wParam, error)) return 0;
      } else if (strcmp(keyword->name, "post") == 0) {
        if (!TakeNumber(cursor, "message", &step->message, error) ||
            !TakeNumber(cursor, "wParam", &step->wParam, error) ||
            !TakeNumber(cursor, "lParam", &step->lParam, error)) {
          return 0;
        }
      } else if (strcmp(keyword->name, "post-registered") == 0) {
        if (!TakeArgument(cursor, "registered message name", &step->text, error)) return 0;
      }
      return TakeOptions(cursor, step, error);
    case STEP_SLEEP:
      return TakeNumber(cursor, "sleep time in ms", &step->sleepMs, error);
    case STEP_LINE:
      if (!TakeArgument(cursor, "line text", &step->text, error)) return 0;
      return TakeOptions(cursor, step, error);
    case STEP_NO_LINE:
      return TakeArgument(cursor, "line text", &step->text, error);
    case STEP_DIALOG:
      return TakeDialog(cursor, step, error);
    case STEP_EXIT:
      while (More(cursor) && (StartsWith(Peek(cursor), "timeout=") || StartsWith(Peek(cursor), "code="))) {
        if (StartsWith(Peek(cursor), "code=")) {
          if (!SimParseU32(Peek(cursor).substr(5), &step->code)) {
            *error = "bad exit code '" + Peek(cursor) + "'";
            return 0;
          }
          step->haveCode = 1;
          cursor->at++;
        } else if (!TakeOptions(cursor, step, error)) {
          return 0;
        }
      }
      return 1;
    case STEP_CONNECT:
    case STEP_NO_CONNECT:
    case STEP_NO_REPLY:
    case STEP_PIPE_CLOSED:
    case STEP_WAIT_WINDOW:
    case STEP_WAIT_NO_WINDOW:
    case STEP_NO_WINDOW_UNTIL_EXIT:
    case STEP_NO_EXIT:
      return TakeOptions(cursor, step, error);
    case STEP_DISCONNECT:
    case STEP_MEMORY:
      return 1;
  }
  return 1;
}

}  // namespace

// Appends to the token list without clearing it, so tokens found before an unterminated quote stay
// in it on failure.
int SimSplitTokens(const std::string& text, std::vector<std::string>* tokens, std::string* error) {
  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++at;
      continue;
    }
    // Only reached at the start of a token, so a#b is one ordinary token.
    if (c == '#') {
      while (at < text.size() && text[at] != '\n') ++at;
      continue;
    }
    std::string token;
    // Quotes may open and close inside a token: title="My App" becomes the single token title=My
    // App. An empty pair of quotes still yields a token, an empty one.
    int quoted = 0;
    while (at < text.size()) {
      const char d = text[at];
      if (quoted) {
        // A backslash before any other character is kept, so "C:\dir" needs no doubling. At the
        // end it does: "C:\dir\\" gives C:\dir\, whereas a single backslash there would escape the
        // closing quote.
        if (d == '\\' && at + 1 < text.size() && (text[at + 1] == '"' || text[at + 1] == '\\')) {
          token.push_back(text[at + 1]);
          at += 2;
          continue;
        }
        if (d == '"') quoted = 0;
        else token.push_back(d);
        ++at;
        continue;
      }
      if (d == ' ' || d == '\t' || d == '\r' || d == '\n') break;
      if (d == '"') quoted = 1;
      else token.push_back(d);
      ++at;
    }
    // Line breaks are allowed inside quotes, so a missing quote is only noticed at the end of the
    // text.
    if (quoted) {
      *error = "unterminated quote";
      return 0;
    }
    tokens->push_back(token);
  }
  return 1;
}

// Gathers the file in a local string and hands it over at the end, so the caller's text is
// untouched when opening or reading fails.
int SimReadFile(const std::string& path, std::string* text, std::string* error) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = "cannot open '" + path + "'";
    return 0;
  }
  std::string result;
  char chunk[4096];
  size_t got = 0;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) result.append(chunk, got);
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart and has
  // to be asked before the file is closed.
  const int failed = ferror(file);
  (void)fclose(file);  // opened for reading: nothing to lose on close
  if (failed) {
    *error = "cannot read '" + path + "'";
    return 0;
  }
  text->swap(result);
  return 1;
}

// The words default and none are reserved. Quoting them in a script does not help, because the
// quotes are gone by now. An empty value counts as a title text.
void SimParseTitle(const std::string& value, int* mode, std::string* text) {
  if (value == "default") {
    *mode = TITLE_DEFAULT;
    text->clear();
  } else if (value == "none") {
    *mode = TITLE_NONE;
    text->clear();
  } else {
    *mode = TITLE_TEXT;
    *text = value;
  }
}

// Handles one step per round: look up its word, read its arguments, record its source. On failure
// the steps parsed so far remain in the list, so the caller has to go by the return value.
int SimParseSteps(const std::vector<std::string>& tokens, std::vector<SimStep>* steps, std::string* error) {
  Cursor cursor = {&tokens, 0};
  while (More(&cursor)) {
    const size_t first = cursor.at;
    const Keyword* keyword = FindKeyword(Peek(&cursor));
    if (keyword == nullptr) {
      *error = "unknown step '" + Peek(&cursor) + "'";
      return 0;
    }
    cursor.at++;
    SimStep step = SimStep();
    step.kind = keyword->kind;
    // The zeroed step would mean TITLE_DEFAULT, so "no title given" needs a value of its own.
    step.titleMode = -1;
    std::string why;
    if (!TakeStepArguments(keyword, &cursor, &step, &why)) {
      *error = std::string("step '") + keyword->name + "': " + why;
      return 0;
    }
    // Rebuilt from the tokens with single spaces, so quotes and original spacing are lost: line "a
    // b" is shown as line a b.
    for (size_t i = first; i < cursor.at; ++i) {
      if (i > first) step.source.push_back(' ');
      step.source += tokens[i];
    }
    steps->push_back(step);
  }
  return 1;
}
