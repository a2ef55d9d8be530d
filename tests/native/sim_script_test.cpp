// The service simulator's script: tokens (quotes, escapes, comments) and the steps parsed from
// them, including arguments that look like step names and the refusals that name their token.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_script.h"

namespace {

// For text that must split without error; the unclosed quote is tested with SimSplitTokens
// directly.
std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> tokens;
  std::string error;
  EXPECT_TRUE(SimSplitTokens(text, &tokens, &error)) << text << ": " << error;
  return tokens;
}

// Goes through Tokens(), so the parser sees the same tokens as it would from a script, with quotes
// and comments already gone.
std::vector<SimStep> Steps(const std::string& text) {
  std::vector<SimStep> steps;
  std::string error;
  EXPECT_TRUE(SimParseSteps(Tokens(text), &steps, &error)) << text << ": " << error;
  return steps;
}

TEST(SimScript, Tokens) {
  EXPECT_EQ(Tokens("connect  send\ttype=1\n"), (std::vector<std::string>{"connect", "send", "type=1"}));
  EXPECT_EQ(Tokens("connectionName=\"Office LAN\" \"a \\\"b\\\" \\\\\""),
            (std::vector<std::string>{"connectionName=Office LAN", "a \"b\" \\"}));
  EXPECT_EQ(Tokens("click # the icon\n# whole line\nsleep 5"), (std::vector<std::string>{"click", "sleep", "5"}));
  // An empty quoted string stays a token of its own, so a step can be given an empty argument.
  EXPECT_EQ(Tokens("line \"\""), (std::vector<std::string>{"line", ""}));
  std::vector<std::string> tokens;
  std::string error;
  EXPECT_FALSE(SimSplitTokens("line \"open", &tokens, &error));
}

TEST(SimScript, UserStepsPostTheirMessages) {
  struct Case {
    const char* text;
    uint32_t message, wParam, lParam;
  };
  // The named steps are shorthands for the general ones: click posts the same as notify 0x201, and
  // menu-exit the same as command 40007. notify puts its number in lParam, command in wParam, and
  // post takes all three values in order.
  const Case cases[] = {
      {"click", 0x87B8, 0, 0x201},           {"balloon-click", 0x87B8, 0, 0x405},
      {"balloon-timeout", 0x87B8, 0, 0x404}, {"balloon-hide", 0x87B8, 0, 0x403},
      {"menu-exit", 0x0111, 40007, 0},       {"notify 0x202", 0x87B8, 0, 0x202},
      {"command 40005", 0x0111, 40005, 0},   {"post 0x10 0 0", 0x10, 0, 0},
  };
  for (const Case& c : cases) {
    const std::vector<SimStep> steps = Steps(c.text);
    ASSERT_EQ(steps.size(), 1u) << c.text;
    EXPECT_EQ(steps[0].kind, STEP_POST) << c.text;
    EXPECT_EQ(steps[0].message, c.message) << c.text;
    EXPECT_EQ(steps[0].wParam, c.wParam) << c.text;
    EXPECT_EQ(steps[0].lParam, c.lParam) << c.text;
  }
}

// One long script, so the test also shows where each step's arguments end and the next step
// begins.
TEST(SimScript, StepsWithArguments) {
  const std::vector<SimStep> steps = Steps(
      "start title=none connect timeout=500 line click timeout=200 click "
      "dialog \"Sign in\" timeout=300 set 1001=alice 1002=\"p w\" press ok "
      "reply timeout=900 msgType=1 identity=alice exit code=0 timeout=50 no-line \"Left button down\" sleep 10");
  ASSERT_EQ(steps.size(), 9u);
  EXPECT_EQ(steps[0].kind, STEP_START);
  EXPECT_EQ(steps[0].titleMode, TITLE_NONE);
  EXPECT_EQ(steps[1].timeoutMs, 500u);
  EXPECT_EQ(steps[2].kind, STEP_LINE);
  EXPECT_EQ(steps[2].text, "click");  // the line text is taken whole, even a step name
  EXPECT_EQ(steps[2].timeoutMs, 200u);
  EXPECT_EQ(steps[3].kind, STEP_POST);
  EXPECT_EQ(steps[4].text, "Sign in");
  ASSERT_EQ(steps[4].items.size(), 2u);
  EXPECT_EQ(steps[4].items[1].id, 1002u);
  EXPECT_EQ(steps[4].items[1].text, "p w");
  EXPECT_EQ(steps[4].pressOk, 1);
  // source is rebuilt from the tokens joined by single blanks, so the quotes around "Sign in" and
  // "p w" are gone and it can't be parsed again as the same step.
  EXPECT_EQ(steps[4].source, "dialog Sign in timeout=300 set 1001=alice 1002=p w press ok");
  EXPECT_EQ(steps[5].timeoutMs, 900u);
  // timeout=900 comes first among the arguments but is taken out as the step's own setting; the
  // rest stay expectations in their given order.
  EXPECT_EQ(steps[5].expects, (std::vector<std::string>{"msgType=1", "identity=alice"}));
  // The flag is needed because code=0 is a real expectation that the number alone couldn't tell
  // from no code given.
  EXPECT_TRUE(steps[6].haveCode);
  EXPECT_EQ(steps[6].timeoutMs, 50u);
  EXPECT_EQ(steps[7].kind, STEP_NO_LINE);
  EXPECT_EQ(steps[8].sleepMs, 10u);
  EXPECT_FALSE(steps[8].haveTimeout);
}

TEST(SimScript, RefusedSteps) {
  // Each entry splits into tokens without trouble, so the refusal has to come from SimParseSteps.
  // Several are steps cut short, such as post with two of its three numbers or a dialog without
  // press.
  const char* const cases[] = {
      "hover",                         // unknown step
      "send",                          // no request
      "send + type=1",                 // '+' first
      "send @/no/such/request/file",   // unreadable request file
      "connect timeout=soon",
      "sleep",
      "notify",
      "post 1 2",
      "dialog Title set 1001=a",       // no press
      "dialog Title press maybe",
      "dialog Title set name=a press ok",
      "exit code=x",
      "line",
  };
  for (const char* text : cases) {
    std::vector<SimStep> steps;
    std::string error;
    EXPECT_FALSE(SimParseSteps(Tokens(text), &steps, &error)) << text;
    // A refusal without a message would leave the script's user with nothing to go on, so both are
    // required.
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(SimScript, Titles) {
  // The -1 is a start value meant to show that the call really sets the mode.
  int mode = -1;
  std::string text;
  SimParseTitle("default", &mode, &text);
  EXPECT_EQ(mode, TITLE_DEFAULT);
  SimParseTitle("none", &mode, &text);
  EXPECT_EQ(mode, TITLE_NONE);
  // Anything other than the two keywords is a literal title, blanks included, and text is checked
  // only for this mode.
  SimParseTitle("veskel credential helper", &mode, &text);
  EXPECT_EQ(mode, TITLE_TEXT);
  EXPECT_EQ(text, "veskel credential helper");
}

}  // namespace
