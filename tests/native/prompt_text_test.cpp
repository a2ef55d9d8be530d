// The credential prompt's title, text and tooltip from a request's header fields: the wordings,
// the SSID switch, the 63-unit title, byte-for-byte widening, fields without a NUL, names that
// are UTF-8 shown decoded, and the tooltip that names program and connection within the
// shell's 127 units.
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

void ExpectPromptTexts(const PromptCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const PromptCase& c = cases[i];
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
  ExpectPromptTexts(cases, sizeof cases / sizeof cases[0]);
}

// A name shown decoded is UTF-8 through and through and has a byte of 0x80 or more; one bad
// sequence anywhere, and the whole name is widened byte for byte as before. The expected units
// are UTF-16 (a pair for the emoji) in both builds.
TEST(PromptText, ShowsStrictUtf8NamesDecodedAndWidensTheRest) {
  const std::wstring grin = {wchar_t(0xD83D), wchar_t(0xDE00)};  // U+1F600, F0 9F 98 80
  const std::string a61(61, 'a'), a62(62, 'a'), a63(63, 'a');
  const PromptCase cases[] = {
      {"ASCII is shown as it is", "Office LAN", "corp", 4, 0, L"Office LAN",
       L"Click to enter credentials to connect to corp"},
      {"\u00E9 in UTF-8 (C3 A9) is one character in both texts", "Caf\xC3\xA9", "r\xC3\xA9seau", 1, 0,
       L"Caf\u00E9", L"Click to enter credentials to connect to r\u00E9seau"},
      {"a lone 0xE9 is widened", "Caf\xE9", "\xE9t\xE9", 1, 0, L"Caf\u00E9",
       L"Click to enter credentials to connect to \u00E9t\u00E9"},
      {"an emoji is a surrogate pair", "\xF0\x9F\x98\x80 Wi-Fi", "\xF0\x9F\x98\x80", 1, 1,
       grin + L" Wi-Fi", L"Click to re-enter credentials to connect to " + grin},
      {"a 3-byte character as the 63rd is kept", a62 + "\xE2\x82\xAC", "", 0, 0,
       std::wstring(62, L'a') + L"\u20AC", L"Click to enter credentials"},
      {"a 3-byte character as the 64th is cut whole", a63 + "\xE2\x82\xAC", "", 0, 0,
       std::wstring(63, L'a'), L"Click to enter credentials"},
      {"a pair as the 62nd and 63rd units is kept", a61 + "\xF0\x9F\x98\x80", "", 0, 0,
       std::wstring(61, L'a') + grin, L"Click to enter credentials"},
      {"a pair that would end past the 63rd unit is left out, never split", a62 + "\xF0\x9F\x98\x80",
       "", 0, 0, std::wstring(62, L'a'), L"Click to enter credentials"},
      {"a valid name with one bad byte is widened whole", "\xC3\xA9t\xE9", "", 0, 0,
       L"\u00C3\u00A9t\u00E9", L"Click to enter credentials"},
      {"an overlong 2-byte form (C0 AF) is widened", "\xC0\xAF", "\xC1\xBF", 1, 0, L"\u00C0\u00AF",
       L"Click to enter credentials to connect to \u00C1\u00BF"},
      {"an overlong 3-byte form (E0 80 AF) is widened", "\xE0\x80\xAF", "", 0, 0,
       L"\u00E0\u0080\u00AF", L"Click to enter credentials"},
      {"an overlong 4-byte form (F0 8F BF BF) is widened", "\xF0\x8F\xBF\xBF", "", 0, 0,
       L"\u00F0\u008F\u00BF\u00BF", L"Click to enter credentials"},
      {"an encoded surrogate (ED A0 80) is widened", "\xED\xA0\x80", "", 0, 0,
       L"\u00ED\u00A0\u0080", L"Click to enter credentials"},
      {"U+110000 (F4 90 80 80) is widened", "\xF4\x90\x80\x80", "", 0, 0,
       L"\u00F4\u0090\u0080\u0080", L"Click to enter credentials"},
      {"a lead byte F5 is widened", "\xF5\x80\x80\x80", "", 0, 0, L"\u00F5\u0080\u0080\u0080",
       L"Click to enter credentials"},
      {"a stray continuation byte is widened", "\x80" "abc", "", 0, 0, L"\u0080" L"abc",
       L"Click to enter credentials"},
      {"a sequence cut by the NUL is widened", "Caf\xC3", "", 0, 0, L"Caf\u00C3",
       L"Click to enter credentials"},
      {"a sequence cut by the SSID field's end is widened", "n", std::string(32, 's') + "\xC3", 1, 0,
       L"n", L"Click to enter credentials to connect to " + std::wstring(32, L's') + L"\u00C3"},
      {"U+10FFFF (F4 8F BF BF), the highest, is decoded", "\xF4\x8F\xBF\xBF", "", 0, 0,
       std::wstring{wchar_t(0xDBFF), wchar_t(0xDFFF)}, L"Click to enter credentials"},
      {"U+FFFD and U+E000 around the surrogates are decoded", "\xEF\xBF\xBD\xEE\x80\x80", "", 0, 0,
       L"\uFFFD\uE000", L"Click to enter credentials"},
  };
  ExpectPromptTexts(cases, sizeof cases / sizeof cases[0]);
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
