// The cells text takes on a terminal, from the generated Unicode table.

#include "text/cells.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tarn::text {
namespace {

TEST(CellWidth, CountsTerminalCells) {
  const std::pair<std::string, size_t> cases[] = {
      {"", 0},
      {"plain ascii", 11},
      {"Größe", 5},                  // Latin letters with diacritics, precomposed
      {"日本語", 6},                 // CJK ideographs are wide
      {"ｗｉｄｅ", 8},               // fullwidth forms
      {"한국", 4},                   // Hangul syllables
      {"\u1100\u1161", 2},           // a conjoining jamo syllable: the vowel joins the consonant
      {"e\u0301\u0308", 1},          // combining marks take none
      {"a\u200Bb\u200Dc\uFEFF", 3},  // zero-width space, joiner and no-break space take none
      {"\u00AD", 1},                 // the soft hyphen is shown
      {"\U0001F600", 2},             // an emoji in emoji form by default
      {"\U0001F44D\U0001F3FD", 4},   // a skin-tone modifier is an emoji of its own
      {"\u2764", 1},                 // a text emoji alone is text
      {"\u2764\uFE0F", 2},           // U+FE0F asks for the emoji form
      {"\u2764\uFE0F\uFE0F", 2},     // once
      {"x\uFE0F", 1},                // and widens only an emoji
      {"\U0001F600\uFE0F", 2},       // an emoji already in emoji form stays two
      {"\xff\xfe", 2},               // an invalid byte takes one
      {"\x1b[1;32mok\x1b[0m", 2},    // colours are obeyed, not shown
      {"\x1b]0;t", 5},               // what is not a CSI sequence counts as it stands
      {"\U0003FFFD", 2},             // unassigned, but in a plane that defaults to wide
  };
  for (const auto& [text, cells] : cases) EXPECT_EQ(cellWidth(text), cells) << text;
}

}  // namespace
}  // namespace tarn::text
