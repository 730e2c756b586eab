#pragma once
// UTF-8 decoding shared by quoting, the JSON encoder and the table writer, so all
// three agree on which bytes are invalid (each such byte stands alone).

#include <cstddef>
#include <string>
#include <string_view>

namespace tarn::text {

// The length of the valid UTF-8 sequence at the start of `s` (non-empty), with
// its code point in `rune`; 0 when the first byte does not begin one (invalid,
// overlong, surrogate, above U+10FFFF or cut short).
inline size_t decodeRune(std::string_view s, char32_t& rune) {
  auto at = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  auto cont = [&](size_t i, unsigned lo, unsigned hi) { return i < s.size() && at(i) >= lo && at(i) <= hi; };
  unsigned b0 = at(0);
  if (b0 < 0x80) {
    rune = b0;
    return 1;
  }
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1, 0x80, 0xBF)) return 0;
    rune = (b0 & 0x1F) << 6 | (at(1) & 0x3F);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
    unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
    if (!cont(1, lo, hi) || !cont(2, 0x80, 0xBF)) return 0;
    rune = (b0 & 0x0F) << 12 | (at(1) & 0x3F) << 6 | (at(2) & 0x3F);
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
    unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (!cont(1, lo, hi) || !cont(2, 0x80, 0xBF) || !cont(3, 0x80, 0xBF)) return 0;
    rune = (b0 & 0x07) << 18 | (at(1) & 0x3F) << 12 | (at(2) & 0x3F) << 6 | (at(3) & 0x3F);
    return 4;
  }
  return 0;
}

// Appends the UTF-8 encoding of `rune` (a valid scalar value) to `out`.
void appendRune(std::string& out, char32_t rune);

// Letters, marks, numbers, punctuation, symbols and the ASCII space: the code
// points that quoting writes as they are.
bool isPrintable(char32_t rune);

}  // namespace tarn::text
