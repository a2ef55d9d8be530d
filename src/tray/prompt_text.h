// The texts of the credential prompt: the balloon's title and text and the icon's tooltip for a
// request's header fields, and the display form of a name field (UTF-8 when it is, else
// widened byte for byte). Platform-free; the notification icon code only hands them to the shell.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "channel/message_format.h"
#include "common/text_buffer.h"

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

// Appends a name field of the wire (connection name, SSID) as the user should read it. The
// field runs to its first NUL and never past `fieldSize` bytes. When those bytes are strict
// UTF-8 (no overlong form, no surrogate, nothing above U+10FFFF) and one of them is 0x80 or
// more, they are decoded to UTF-16; anything else is widened byte for byte, as
// TextAppendWidened does. A cut never splits a surrogate pair. The units are UTF-16 also where
// wchar_t is wider (the native build). Only for the screen: the name handed to the EAP method
// and every log line stay byte-widened.
void TextAppendDisplayName(TextBuffer* text, const char* field, size_t fieldSize);

// Fills the three texts, always terminated. `connectionName` and `ssid` are the header's fields
// (CONNECTION_NAME_FIELD and SSID_FIELD bytes; each read up to its first NUL and never past
// its end, shown by TextAppendDisplayName); the title is the name cut to 63 units. A nonzero
// `ssidLength` selects the text that names the SSID; it is never used as a length.
// `reenter` selects "re-enter" over "enter". The tooltip, the icon's accessible name, names the
// program and the connection as the title shows it, and says how to answer; it is never cut.
void ComposePromptTexts(const char* connectionName, const char* ssid, uint32_t ssidLength,
                        int reenter, PromptTexts* texts);
