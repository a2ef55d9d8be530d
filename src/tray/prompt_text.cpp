// Composes the balloon title and text of the credential prompt from a request's header fields.
#include "tray/prompt_text.h"

#include "common/text_buffer.h"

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
}
