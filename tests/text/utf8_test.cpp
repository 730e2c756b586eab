/*
 * Checks the UTF-8 primitives: decoding one code point from the front of a text, appending one,
 * and telling which are printable. Decoding is held to fixed byte sequences first, and encoding is
 * then checked by decoding its result. The tables sit on the edges of ranges, where an off-by-one
 * would show.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarn::text {
namespace {

TEST(DecodeRune, WidthAndCodePoint) {
  struct Case {
    std::string bytes;
    size_t width;
    char32_t rune;
  };
  // Width 0 means no valid sequence starts here. \xed\x9f\xbf is U+D7FF, the last code point
  // before the surrogates, so the next sequence, \xed\xa0\x80, must fail. In "é!" the width is 2:
  // bytes after the first character are left alone.
  const std::vector<Case> cases = {
      {"a", 1, U'a'},
      {"\x7f", 1, 0x7F},
      {"\xc2\x80", 2, 0x80},
      {"é!", 2, U'é'},
      {"\xe0\xa0\x80", 3, 0x800},
      {"\xed\x9f\xbf", 3, 0xD7FF},
      {"\xef\xbf\xbd", 3, 0xFFFD},
      {"\xf0\x90\x80\x80", 4, 0x10000},
      {"\xf4\x8f\xbf\xbf", 4, 0x10FFFF},
      // Not the start of a valid sequence.
      {"\x80", 0, 0},
      {"\xc1\xbf", 0, 0},          // overlong
      {"\xe0\x9f\xbf", 0, 0},      // overlong
      {"\xed\xa0\x80", 0, 0},      // surrogate
      {"\xf0\x8f\xbf\xbf", 0, 0},  // overlong
      {"\xf4\x90\x80\x80", 0, 0},  // above U+10FFFF
      {"\xf5\x80\x80\x80", 0, 0},
      {"\xe2\x82", 0, 0},  // cut short
      {"\xe2(\xac", 0, 0},
  };
  for (const auto& c : cases) {
    char32_t rune = 0;
    size_t width = decodeRune(c.bytes, rune);
    EXPECT_EQ(width, c.width) << c.bytes;
    // The code point is compared only after a successful decode; what a failed one leaves in rune
    // is not part of the check.
    if (width != 0) {
      EXPECT_EQ(static_cast<uint32_t>(rune), static_cast<uint32_t>(c.rune)) << c.bytes;
    }
  }
}

TEST(AppendRune, RoundTripsThroughDecode) {
  // 0x7F and 0x80, then 0x7FF and 0x800, lie on both sides of a change in encoded length.
  for (char32_t rune : {U'\0', U'a', char32_t{0x7F}, char32_t{0x80}, U'é', char32_t{0x7FF}, char32_t{0x800},
                        char32_t{0xFFFD}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string bytes;
    appendRune(bytes, rune);
    char32_t back = 0;
    // A width equal to the whole size also shows that no extra byte was appended.
    EXPECT_EQ(decodeRune(bytes, back), bytes.size());
    EXPECT_EQ(static_cast<uint32_t>(back), static_cast<uint32_t>(rune));
  }
}

TEST(IsPrintable, CategoriesAtRangeEdges) {
  // Of the spaces listed, only U+0020 counts as printable; U+00A0 and U+3000 do not.
  const std::vector<std::pair<char32_t, bool>> cases = {
      {U' ', true},     {U'~', true},      {0x7F, false},    {0x9F, false},   {0xA0, false},   {0xA1, true},
      {0xAD, false},    {0x0301, true},  // combining mark
      {0x0377, true},   {0x0378, false},   {0x200B, false},  {0x2028, false}, {0x3000, false}, {0x3042, true},
      {0x4E00, true},   {0x9FFF, true},    {0xD7A3, true},   {0xE000, false}, {0xFEFF, false}, {0xFFFD, true},
      {0x1F600, true},  {0x20000, true},   {0xE0001, false}, {0xE0100, true},  // variation selector
      {0xF0000, false}, {0x10FFFF, false},
  };
  for (const auto& [rune, printable] : cases)
    EXPECT_EQ(isPrintable(rune), printable) << std::hex << static_cast<uint32_t>(rune);
}

}  // namespace
}  // namespace tarn::text
