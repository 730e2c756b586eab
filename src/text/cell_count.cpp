/*
 * Measures how many terminal cells UTF-8 text takes. `cellWidth` skips colour and other CSI
 * sequences, feeds each decoded code point to a `CellCount`, and counts an undecodable byte as one
 * cell.
 */
#include "text/cells.h"

#include "text/utf8.h"

namespace tarn::text {

// Returns 0 for an unfinished or malformed sequence; "\x1b[31m" gives 5.
size_t csiLength(std::string_view s) {
  if (s.size() < 2 || s[0] != '\x1b' || s[1] != '[') return 0;
  for (size_t i = 2; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x40 && c <= 0x7E) return i + 1;
    if (c < 0x20 || c > 0x3F) return 0;
  }
  return 0;
}

void CellCount::add(char32_t rune) {
  constexpr char32_t emojiForm = 0xFE0F;  // variation selector 16
  if (rune < 0x80) {
    ascii(1);
    return;
  }
  // The selector widens the preceding one-cell emoji to two; marking it `wide` stops a repeated
  // selector from adding another.
  if (rune == emojiForm && last_ == CellKind::textEmoji) {
    ++cells_;
    last_ = CellKind::wide;
    return;
  }
  CellKind kind = cellKind(rune);
  switch (kind) {
    case CellKind::zero: return;
    case CellKind::narrow: ++cells_; break;
    case CellKind::wide: cells_ += 2; break;
    case CellKind::textEmoji: ++cells_; break;
  }
  last_ = kind;
}

size_t cellWidth(std::string_view text) {
  CellCount count;
  for (size_t i = 0; i < text.size();) {
    if (size_t csi = csiLength(text.substr(i))) {
      i += csi;
      continue;
    }
    char32_t rune = 0;
    size_t n = decodeRune(text.substr(i), rune);
    if (n == 0) {
      count.ascii(1);
      ++i;
      continue;
    }
    count.add(rune);
    i += n;
  }
  return count.cells();
}

}  // namespace tarn::text
