// Blanks taken off the ends of a text: only at the ends, only the blanks asked
// for, and a text of blanks alone comes out empty.

#include "util/ascii.h"

#include <gtest/gtest.h>

namespace tarn {
namespace {

struct Trimmed {
  std::string_view text;
  std::string_view blanks;
  std::string_view start, end, both;
};

TEST(Trim, TakesOffOnlyTheBlanksAtTheEnds) {
  const Trimmed cases[] = {
      {"", asciiSpace, "", "", ""},
      {" \t\n\v\f\r", asciiSpace, "", "", ""},
      {"a", asciiSpace, "a", "a", "a"},
      {" \t a b \r\n", asciiSpace, "a b \r\n", " \t a b", "a b"},
      {"\v x\f", asciiSpace, "x\f", "\v x", "x"},
      // A narrower set leaves the other blanks in place.
      {"\f a\t\v\r", " \t\r", "\f a\t\v\r", "\f a\t\v", "\f a\t\v"},
      {" \t\vx", " \t", "\vx", " \t\vx", "\vx"},
      // Not blanks in any set: NUL and the bytes of non-ASCII text.
      {std::string_view("\0 x \0", 5), asciiSpace, std::string_view("\0 x \0", 5),
       std::string_view("\0 x \0", 5), std::string_view("\0 x \0", 5)},
      {" \xC2\xA0x\xC2\xA0 ", asciiSpace, "\xC2\xA0x\xC2\xA0 ", " \xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
  };
  for (const Trimmed& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(trimStart(c.text, c.blanks), c.start);
    EXPECT_EQ(trimEnd(c.text, c.blanks), c.end);
    EXPECT_EQ(trim(c.text, c.blanks), c.both);
  }
}

}  // namespace
}  // namespace tarn
