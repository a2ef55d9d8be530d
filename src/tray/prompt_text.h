// The texts of the credential prompt: the balloon's title and text and the icon's tooltip for a
// request's header fields. Platform-free; the notification icon code only hands them to the shell.
#pragma once

#include <stdint.h>

#include "channel/message_format.h"

enum : uint32_t {
  PROMPT_TITLE_UNITS = 64,   // the shell's balloon title: 63 units and the NUL
  PROMPT_TEXT_UNITS = 256,   // the shell's balloon text: 255 units and the NUL
  PROMPT_TIP_UNITS = 128,    // the shell's tooltip: 127 units and the NUL
  CONNECTION_NAME_FIELD = sizeof(RequestHeader::connectionName),  // 132
  SSID_FIELD = sizeof(RequestHeader::ssid),                       // 33
};

struct PromptTexts {
  wchar_t title[PROMPT_TITLE_UNITS];
  wchar_t text[PROMPT_TEXT_UNITS];
  wchar_t tip[PROMPT_TIP_UNITS];
};

// Fills the three texts, always terminated. `connectionName` and `ssid` are the header's fields
// (CONNECTION_NAME_FIELD and SSID_FIELD bytes; each read up to its first NUL and never past
// its end, widened byte for byte); the title is the name cut to 63 units. A nonzero
// `ssidLength` selects the text that names the SSID; it is never used as a length.
// `reenter` selects "re-enter" over "enter". The tooltip, the icon's accessible name, names the
// program and the connection as the title shows it, and says how to answer; it is never cut.
void ComposePromptTexts(const char* connectionName, const char* ssid, uint32_t ssidLength,
                        int reenter, PromptTexts* texts);
