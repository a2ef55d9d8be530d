// The credential prompt's title, text and tooltip from a request's header fields: the wordings,
// the SSID switch, the 63-unit title, byte-for-byte widening, fields without a NUL, and the
// tooltip that names program and connection within the shell's 127 units.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "tray/prompt_text.h"

namespace {

struct PromptCase {
  const char* what;
  std::string name;  // bytes of connectionName (up to 132, no NUL added when 132)
  std::string ssid;  // bytes of ssid (up to 33)
  uint32_t ssidLength;
  int reenter;
  std::wstring title;
  std::wstring text;
};

TEST(PromptText, ComposesTitleAndTextFromTheHeader) {
  const std::string name63(63, 'n');
  const std::string name132(132, 'm');  // fills the field, no NUL
  const std::string ssid33(33, 's');    // fills the field, no NUL
  const PromptCase cases[] = {
      {"enter wording with an SSID", "Office LAN", "corp-wifi", 9, 0, L"Office LAN",
       L"Click to enter credentials to connect to corp-wifi"},
      {"re-enter wording with an SSID", "Office LAN", "corp-wifi", 9, 1, L"Office LAN",
       L"Click to re-enter credentials to connect to corp-wifi"},
      {"ssidLength 0 hides a non-empty SSID", "Office LAN", "corp-wifi", 0, 0, L"Office LAN",
       L"Click to enter credentials"},
      {"ssidLength 0, re-enter wording", "Office LAN", "corp-wifi", 0, 1, L"Office LAN",
       L"Click to re-enter credentials"},
      {"ssidLength set with an empty SSID ends in the blank", "Office LAN", "", 5, 0, L"Office LAN",
       L"Click to enter credentials to connect to "},
      {"ssidLength is a switch, not a length", "Office LAN", "corp-wifi", 2, 0, L"Office LAN",
       L"Click to enter credentials to connect to corp-wifi"},
      {"a huge ssidLength reads no further than the NUL", "x", "ab", 0xFFFFFFFF, 1, L"x",
       L"Click to re-enter credentials to connect to ab"},
      {"a 63-character name is kept whole", name63, "", 0, 0, std::wstring(63, L'n'),
       L"Click to enter credentials"},
      {"a 64-character name loses its last character", name63 + "Z", "", 0, 0,
       std::wstring(63, L'n'), L"Click to enter credentials"},
      {"a name filling its field without a NUL", name132, "", 0, 0, std::wstring(63, L'm'),
       L"Click to enter credentials"},
      {"an empty name gives an empty title", "", "corp", 4, 0, L"",
       L"Click to enter credentials to connect to corp"},
      {"byte 0xE9 becomes U+00E9 in both texts", "Caf\xE9", "r\xE9seau", 6, 0, L"Caf\u00E9",
       L"Click to enter credentials to connect to r\u00E9seau"},
      {"bytes 0x80 and 0xFF widen unchanged", "\x80\xFF", "\xFF", 1, 0, L"\u0080\u00FF",
       L"Click to enter credentials to connect to \u00FF"},
      {"an SSID without a NUL shows its 33 bytes and no byte beyond", "n", ssid33, 1, 0, L"n",
       L"Click to enter credentials to connect to " + std::wstring(33, L's')},
  };
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.what);
    RequestHeader header;
    memset(&header, 0, sizeof header);
    memcpy(header.connectionName, c.name.data(), c.name.size());
    memcpy(header.ssid, c.ssid.data(), c.ssid.size());
    // The fields behind the texts hold no NUL, so a read past a field would show.
    SetLe32(&header.ssidLength, c.ssidLength == 0 ? 0 : 0x5A5A5A5A);
    const uint32_t ssidLength = c.ssidLength;
    PromptTexts texts;
    memset(&texts, 0x7F, sizeof texts);
    ComposePromptTexts(header.connectionName, header.ssid, ssidLength, c.reenter, &texts);
    EXPECT_EQ(std::wstring(texts.title), c.title);
    EXPECT_EQ(std::wstring(texts.text), c.text);
  }
}

// The tooltip, the icon's accessible name: the program, the connection as the title shows it
// (the same widening and the same 63-unit cut), and how to answer; the longest fits the
// shell's 127 units whole.
TEST(PromptText, TooltipNamesProgramAndConnectionAndHowToAnswer) {
  const std::wstring head = L"Veskel Credential Helper: sign in to ";
  const std::wstring answer = L". Click or press Enter.";
  const struct {
    const char* what;
    std::string name;
    std::wstring tip;
  } cases[] = {
      {"a plain name", "Office LAN", head + L"Office LAN" + answer},
      {"no name", "", head + L"the network" + answer},
      {"byte 0xE9 as in the title", "Caf\xE9", head + L"Caf\u00E9" + answer},
      {"a long name cut as the title is", std::string(132, 'm'), head + std::wstring(63, L'm') + answer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char name[CONNECTION_NAME_FIELD];
    memset(name, 0, sizeof name);
    memcpy(name, c.name.data(), c.name.size());
    char ssid[SSID_FIELD] = "corp";
    PromptTexts texts;
    memset(&texts, 0x7F, sizeof texts);
    ComposePromptTexts(name, ssid, 4, 0, &texts);
    EXPECT_EQ(std::wstring(texts.tip), c.tip);
    EXPECT_LE(std::wstring(texts.tip).size(), 127u);
  }
}

}  // namespace
