// Splitting a line into words as a shell splits a simple command, expanding nothing.

#include "text/shell_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn::text {
namespace {

using Words = std::vector<std::string>;

TEST(ShellWords, SplitAsAShellDoesWithoutExpanding) {
  struct Case {
    std::string line;
    Words words;
  };
  const Case cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"  a  b\tc\nd ", {"a", "b", "c", "d"}},
      {"'a b' \"c d\" e\\ f", {"a b", "c d", "e f"}},
      {"'' \"\" x''y", {"", "", "xy"}},
      {"a'b'\"c\"d", {"abcd"}},
      // Single quotes keep backslashes; double quotes escape only $ ` " \ and a line break.
      {R"('a\b' "\$\`\"\\\n\x")", {"a\\b", "$`\"\\\\n\\x"}},
      {"\"a\\\nb\" c\\\nd \\\ne", {"ab", "cd", "e"}},
      {"$HOME ~ * a|b;c #d", {"$HOME", "~", "*", "a|b;c", "#d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Result<Words> words = shellWords(c.line);
    ASSERT_TRUE(words) << words.error().message();
    EXPECT_EQ(*words, c.words);
  }
}

TEST(ShellWords, RefuseAnUnfinishedLine) {
  for (auto [line, why] :
       {std::pair{"a 'b", "unterminated single quote"}, std::pair{"\"a\\\"", "unterminated double quote"},
        std::pair{"a\\", "a backslash ends it"}}) {
    Result<Words> words = shellWords(line);
    ASSERT_FALSE(words) << line;
    EXPECT_EQ(words.error().message(), why);
  }
}

}  // namespace
}  // namespace tarn::text
