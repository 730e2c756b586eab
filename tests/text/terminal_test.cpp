// What a terminal is shown of text from outside.

#include "text/terminal.h"

#include <gtest/gtest.h>

namespace tarn::text {
namespace {

TEST(TerminalText, HiddenCharactersBecomeVisible) {
  struct Case {
    std::string in;
    std::string cell;   // keepLines = false
    std::string prose;  // keepLines = true
  };
  const Case cases[] = {
      {"plain β text ✓", "plain β text ✓", "plain β text ✓"},
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07", "\\x1b]0;title\\x07"},
      {"a\tb\nc\rd", "a\\x09b\\x0ac\\x0dd", "a\tb\nc\\x0dd"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f", "nul\\x00del\\x7f"},
      {"\xc2\x9b"
       "2J \xc2\x85",
       "\\u009b2J \\u0085", "\\u009b2J \\u0085"},
      {"\xe2\x80\xae"
       "evil\xe2\x80\xac \xe2\x81\xa6x\xe2\x81\xa9 \xe2\x80\x8f\xd8\x9c",
       "\\u202eevil\\u202c \\u2066x\\u2069 \\u200f\\u061c",
       "\\u202eevil\\u202c \\u2066x\\u2069 \\u200f\\u061c"},
      {"\x9b"
       "bad \xff",
       "\\x9bbad \\xff", "\\x9bbad \\xff"},
      {"back\\slash", "back\\slash", "back\\slash"},
      // Characters that take no room, and the tags that spell hidden text.
      {"ws-1\u200b \u2060\ufeff\u00ad\U000e0041", "ws-1\\u200b \\u2060\\ufeff\\u00ad\\U000e0041",
       "ws-1\\u200b \\u2060\\ufeff\\u00ad\\U000e0041"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(terminalText(c.in), c.cell);
    EXPECT_EQ(terminalText(c.in, true), c.prose);
  }
}

// JSON stays the same JSON: what a terminal would obey or hide becomes an escape.
TEST(TerminalText, JsonKeepsItsValue) {
  EXPECT_EQ(terminalJSON("{\"a\": \"x\u202e\u200b\U000e0041\x7f\xc2\x85 β\"}\n"),
            "{\"a\": \"x\\u202e\\u200b\\udb40\\udc41\\u007f\\u0085 β\"}\n");
  EXPECT_EQ(terminalJSON("[1,\t\"plain\"]"), "[1,\t\"plain\"]");
  EXPECT_EQ(terminalJSON("[\"\xff\xc3\"]"), "[\"\\xff\\xc3\"]");
}

TEST(TerminalText, ShortenedNamesWhatWasLeftOut) {
  EXPECT_EQ(shortened("short", 10), "short");
  EXPECT_EQ(shortened("0123456789abc", 10), "0123456789… [3 more bytes]");
  // Never inside a UTF-8 sequence: "é" is two bytes.
  EXPECT_EQ(shortened("123456789é!", 10), "123456789… [3 more bytes]");
}

}  // namespace
}  // namespace tarn::text
