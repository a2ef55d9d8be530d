// Composes the balloon title and text and the icon's tooltip of the credential prompt from a
// request's header fields.
#include "tray/prompt_text.h"

#include "common/text_buffer.h"

// The tooltip: what a screen reader announces for the icon, and what a pointer over it shows.
#define TIP_PROGRAM L"Veskel Credential Helper: sign in to "
#define TIP_NO_NAME L"the network"
#define TIP_ANSWER L". Click or press Enter."
#define UNITS_OF(literal) (sizeof(literal) / sizeof(wchar_t) - 1)
static_assert(UNITS_OF(TIP_PROGRAM) + (PROMPT_TITLE_UNITS - 1) + UNITS_OF(TIP_ANSWER) < PROMPT_TIP_UNITS,
              "the tooltip holds the longest title whole");

void ComposePromptTexts(const char* connectionName, const char* ssid, uint32_t ssidLength,
                        int reenter, PromptTexts* texts) {
  TextBuffer title;
  TextInit(&title, texts->title, PROMPT_TITLE_UNITS);
  TextAppendWidened(&title, connectionName, CONNECTION_NAME_FIELD);

  TextBuffer text;
  TextInit(&text, texts->text, PROMPT_TEXT_UNITS);
  TextAppend(&text, reenter ? L"Click to re-enter credentials" : L"Click to enter credentials");
  if (ssidLength != 0) {
    TextAppend(&text, L" to connect to ");
    TextAppendWidened(&text, ssid, SSID_FIELD);
  }

  // Built from the title, so that the name reads as the balloon shows it.
  TextBuffer tip;
  TextInit(&tip, texts->tip, PROMPT_TIP_UNITS);
  TextAppend(&tip, TIP_PROGRAM);
  TextAppend(&tip, title.length != 0 ? texts->title : TIP_NO_NAME);
  TextAppend(&tip, TIP_ANSWER);
}
