/*
 * Checks how text and single code points are put in quotes for display. Tables of input and
 * expected output run through quote, quoteRune and backquote, comparing exact bytes. Printable
 * characters stay as they are, others become escapes, and bytes that are not valid UTF-8 are shown
 * as hex. The expected text is mostly in raw strings, so a backslash there is one the function
 * must write.
 */
#include "text/quote.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tarn::text {
namespace {

using Case = std::pair<std::string, std::string>;  // input, expected

TEST(Quote, EscapesWhatIsNotPrintable) {
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"abc def", R"("abc def")"},
      {"say \"hi\" \\ it's", R"("say \"hi\" \\ it's")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      // Non-printable code points: soft hyphen, zero-width space, no-break
      // space, a C1 control, private use, unassigned, a tag character.
      {"\u00ad", R"("\u00ad")"},
      {"a\u200bb", R"("a\u200bb")"},
      {"\u00a0", R"("\u00a0")"},
      {"\u0085", R"("\u0085")"},
      {"\ue000", R"("\ue000")"},
      {"\xcd\xb8", R"("\u0378")"},
      {"\U000E0001", R"("\U000e0001")"},
      {"\U000F0000", R"("\U000f0000")"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(quote(in), want) << want;
}

TEST(Quote, KeepsPrintableNonAscii) {
  // U+FFFD in valid input stays itself, so it cannot be confused with a broken byte, which is
  // written as \x.
  const std::vector<std::string> cases = {
      "héllo", "日本語", "\U0001F600", "e\u0301", "\uFFFD", "€100", "\u3042",
  };
  for (const auto& in : cases) EXPECT_EQ(quote(in), "\"" + in + "\"") << in;
}

TEST(Quote, WritesInvalidBytesOneByOne) {
  // After a bad byte, reading resumes at the very next one: the stray \x80 is escaped alone and
  // the é behind it survives.
  const std::vector<Case> cases = {
      {"\xff", R"("\xff")"},
      {"a\xc3", R"("a\xc3")"},                        // cut short at the end
      {"\xe2\x82z", R"("\xe2\x82z")"},                // cut short before ASCII
      {"\xc0\xaf", R"("\xc0\xaf")"},                  // overlong
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
      {"\x80\xc3\xa9", R"("\x80é")"},                 // stray continuation byte
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(quote(in), want) << want;
}

TEST(QuoteRune, UsesSingleQuotes) {
  // Only the quote in use is escaped, so a double quote stays bare here. A surrogate or a value
  // above U+10FFFF has no UTF-8 form and becomes U+FFFD.
  const std::vector<std::pair<char32_t, std::string>> cases = {
      {U'x', "'x'"},        {U'\'', R"('\'')"},         {U'"', R"('"')"},
      {U'\\', R"('\\')"},   {U'\n', R"('\n')"},         {U'\0', R"('\x00')"},
      {U'é', "'é'"},        {U'\u200b', R"('\u200b')"}, {0x1F600, "'\U0001F600'"},
      {0xD800, "'\uFFFD'"}, {0x110000, "'\uFFFD'"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(quoteRune(in), want) << want;
}

TEST(Backquote, FallsBackToQuoteWhenBackQuotesCannotHoldTheText) {
  // Tabs and the zero-width space stay raw between back quotes. A back quote, newline, control
  // character or invalid byte sends the whole text to the double-quoted form.
  const std::vector<Case> cases = {
      {"abc", "`abc`"},      {"", "``"},
      {"a\tb", "`a\tb`"},    {"a \"b\" \\", "`a \"b\" \\`"},
      {"日本", "`日本`"},    {"a\u200bb", "`a\u200bb`"},
      {"a`b", R"("a`b")"},   {"a\nb", R"("a\nb")"},
      {"\x7f", R"("\x7f")"}, {"\u0085", R"("\u0085")"},
      {"\xff", R"("\xff")"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(backquote(in), want) << want;
}

}  // namespace
}  // namespace tarn::text
