// When output fits the screen, so that no pager is needed.

#include "text/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace tarn::text {
namespace {

TEST(FitsScreen, LeavesTheLastRowToThePrompt) {
  struct Case {
    std::string text;
    size_t rows, columns;
    bool fits;
  };
  const Case cases[] = {
      {"a\nb\nc\n", 4, 80, true},
      {"a\nb\nc\nd\n", 4, 80, false},
      {"a\nb\nc", 4, 80, true},  // no line end after the last line
      {"\n\n\n", 4, 80, true},   // empty lines are rows too
      {"\n\n\n\n", 4, 80, false},
      {std::string(80, 'x') + "\n", 2, 80, true},
      {std::string(81, 'x') + "\n", 2, 80, false},  // a long line wraps
      {std::string(81, 'x') + "\n", 3, 80, true},
      {"日本語日本語\n", 2, 12, true},  // 12 cells
      {"日本語日本語\n", 2, 11, false},
      {"\x1b[1m" + std::string(80, 'x') + "\x1b[0m\n", 2, 80, true},  // colours take no cells
      {"a\n", 0, 0, false},                                           // unknown size: the pager decides
      {"", 1, 80, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fitsScreen(c.text, c.rows, c.columns), c.fits) << c.text << " " << c.rows;
}

TEST(Screen, PassesWritesOnWhenNotATerminal) {
  StringSink to, warnings;
  Screen screen(to);
  screen.page("less", warnings);
  ASSERT_FALSE(screen.write("a\n").failed());
  EXPECT_EQ(to.data, "a\n");  // nothing held: a pipe is never paged
  ASSERT_FALSE(screen.finish().failed());
  EXPECT_EQ(to.data, "a\n");
  EXPECT_FALSE(screen.color());
  screen.setColor(true);
  EXPECT_TRUE(screen.color());
}

}  // namespace
}  // namespace tarn::text
