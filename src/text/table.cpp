#include "text/table.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "text/cells.h"
#include "text/terminal.h"
#include "text/utf8.h"
#include "text/words.h"
#include "util/room.h"

namespace tarn::text {

namespace {

// Two spaces at least after the widest cell of a column block.
constexpr uint32_t gap = 2;

// Tab, newline, vertical tab and form feed are 9 to 12.
bool isSeparator(unsigned char c) { return static_cast<unsigned char>(c - '\t') <= '\f' - '\t'; }

// The high bit of each byte of `x` that is a separator (8 < byte < 13). No
// byte's sum or difference reaches into the next one.
uint64_t separators(uint64_t x) {
  uint64_t low = x & (everyByte * 0x7F);
  return (everyByte * (0x7F + 13) - low) & ~x & (low + everyByte * (0x7F - 8)) & highBits;
}

bool hasSeparator(uint64_t x) { return separators(x) != 0; }

#ifdef __SSE2__
// All ones in each byte of `x` that is a separator. As signed bytes, every byte
// from 0x80 up is below 9.
__m128i separatorBytes(__m128i x) {
  return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('\t' - 1)),
                       _mm_cmplt_epi8(x, _mm_set1_epi8('\f' + 1)));
}

// The offset of the first separator among the 16 bytes at `p`, or 16.
unsigned firstSeparator(const char* p) {
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  auto found = static_cast<unsigned>(_mm_movemask_epi8(separatorBytes(x)));
  return found ? static_cast<unsigned>(std::countr_zero(found)) : 16;
}
#endif

// Whether a byte of `x` is ESC, which starts the escape sequence of a colour.
bool hasEscape(uint64_t x) {
  uint64_t y = x ^ (everyByte * 0x1b);
  return ((y - everyByte) & ~y & highBits) != 0;
}

// 1 for a separator, 2 for a non-ASCII byte, 3 for ESC: the bytes the width
// count stops at (ESC only in a styled table).
constexpr std::array<uint8_t, 256> makeStops(bool styled) {
  std::array<uint8_t, 256> s{};
  for (int c : {'\t', '\n', '\v', '\f'}) s[c] = 1;
  for (int c = 0x80; c < 0x100; ++c) s[c] = 2;
  if (styled) s[0x1b] = 3;
  return s;
}

constexpr std::array<uint8_t, 256> plainStops = makeStops(false);
constexpr std::array<uint8_t, 256> styledStops = makeStops(true);

}  // namespace

namespace {

// What a separator does to the layout, as `measure` keeps it: a tab-ended cell
// of its width, or one of these.
constexpr uint32_t lineEnd = UINT32_MAX;
constexpr uint32_t allBlocksEnd = UINT32_MAX - 1;  // form feed
constexpr uint32_t widest = UINT32_MAX - 2;

// The column block of each tab-ended cell, cell by cell in text order. The
// columns whose blocks are still open are always 0..k-1 (a line with column k
// has every column left of it), so a cell continues the open block of its
// column or opens one. Laying out and writing out go through the same cells
// and so find the same blocks, which are never kept.
class Blocks {
 public:
  uint32_t cell() {
    if (column_ == open_.size()) open_.push_back(opened_++);
    return open_[column_++];
  }
  // The columns a line lacks end their blocks; a form feed ends all.
  void endLine(uint32_t mark) {
    open_.resize(mark == allBlocksEnd ? 0 : column_);
    column_ = 0;
  }

 private:
  std::vector<uint32_t> open_;  // open block per column
  uint32_t opened_ = 0;
  size_t column_ = 0;  // tab-ended cells so far in the line
};

}  // namespace

// Where laying out a table's text stands: the marks of the text the writer
// holds itself, each block's width, and the cell at hand.
struct TableWriter::Layout {
  std::vector<uint32_t> marks;
  std::vector<uint32_t> blockWidth;
  Blocks blocks;
  CellCount width;
};

namespace {

[[gnu::always_inline]] inline void place(TableWriter::Layout& l, uint32_t mark) {
  if (mark >= allBlocksEnd) {
    l.blocks.endLine(mark);
    return;
  }
  uint32_t block = l.blocks.cell();
  if (block == l.blockWidth.size()) l.blockWidth.push_back(0);
  if (mark + gap > l.blockWidth[block]) l.blockWidth[block] = mark + gap;
}

// Measures `text`, which goes on from the cell whose width so far is `width`:
// `mark(m)` for each separator, with its mark (see lineEnd). Widths count
// terminal cells when `cells`, else code points; when `styled`, the escape
// sequences of colours count nothing.
template <bool cells, bool styled, class Mark>
void measureText(CellCount& width, std::string_view text, Mark&& mark) {
  constexpr const std::array<uint8_t, 256>& stops = styled ? styledStops : plainStops;
  const size_t size = text.size();
  for (size_t i = 0; i < size;) {
    size_t run = i;
#ifdef __SSE2__
    // Sixteen bytes at a time up to the first that stops the count.
    while (i + 16 <= size) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      __m128i stop = _mm_or_si128(separatorBytes(x), _mm_cmplt_epi8(x, _mm_setzero_si128()));
      if (styled) stop = _mm_or_si128(stop, _mm_cmpeq_epi8(x, _mm_set1_epi8(0x1b)));
      if (auto found = static_cast<unsigned>(_mm_movemask_epi8(stop))) {
        i += static_cast<size_t>(std::countr_zero(found));
        break;
      }
      i += 16;
    }
#endif
    while (i + 8 <= size) {
      uint64_t x = load8(text.data() + i);
      if ((x & highBits) != 0 || hasSeparator(x) || (styled && hasEscape(x))) break;
      i += 8;
    }
    while (i < size && stops[static_cast<unsigned char>(text[i])] == 0) ++i;
    if (i > run) width.ascii(i - run);
    if (i == size) break;
    auto c = static_cast<unsigned char>(text[i]);
    uint8_t stop = stops[c];
    if (stop == 3) {
      size_t csi = csiLength(text.substr(i));
      if (csi == 0) width.ascii(1);
      i += csi == 0 ? 1 : csi;
      continue;
    }
    if (stop == 2) {
      char32_t rune = 0;
      size_t n = decodeRune(text.substr(i), rune);
      i += n == 0 ? 1 : n;
      if (cells && n != 0) {
        width.add(rune);
      } else {
        width.ascii(1);
      }
      continue;
    }
    ++i;
    if (c == '\t' || c == '\v') {
      mark(static_cast<uint32_t>(std::min<size_t>(width.cells(), widest)));
    } else {
      mark(c == '\f' ? allBlocksEnd : lineEnd);
    }
    width = CellCount();
  }
}

// Calls `f` with the measureText that counts widths as `terminal` and `color`
// ask.
template <class F>
void measuring(bool terminal, bool color, F&& f) {
  if (terminal) {
    color ? f.template operator()<true, true>() : f.template operator()<true, false>();
  } else {
    color ? f.template operator()<false, true>() : f.template operator()<false, false>();
  }
}

}  // namespace

TableWriter::TableWriter(Sink& out)
    : out_(out), terminal_(out.terminal()), color_(out.color()), layout_(std::make_unique<Layout>()) {}

TableWriter::~TableWriter() = default;

void TableWriter::keep(std::string text) {
  Layout& l = *layout_;
  measuring(terminal_, color_, [&]<bool cells, bool styled>() {
    measureText<cells, styled>(l.width, text, [&](uint32_t mark) {
      place(l, mark);
      l.marks.push_back(mark);
    });
  });
  laidOut_.push_back({owned_.emplace_back(std::move(text)), nullptr});
}

void TableWriter::measure(std::string_view lines, std::vector<uint32_t>& marks) const {
  measuring(terminal_, color_, [&]<bool cells, bool styled>() {
    CellCount width;
    measureText<cells, styled>(width, lines, [&](uint32_t mark) { marks.push_back(mark); });
  });
}

void TableWriter::addMeasured(MeasuredLines lines) {
  if (!text_.empty()) keep(std::exchange(text_, {}));
  for (uint32_t mark : lines.marks) place(*layout_, mark);
  laidOut_.push_back({lines.text, lines.marks.data()});
}

void TableWriter::expect(size_t cells, size_t pieces) {
  makeRoom(layout_->marks, cells);
  makeRoom(laidOut_, pieces);
}

void TableWriter::expectText(size_t bytes) { makeRoom(text_, bytes); }

void TableWriter::add(std::string lines) {
  if (!text_.empty()) keep(std::exchange(text_, {}));
  keep(std::move(lines));
}

void TableWriter::write(std::string_view text) { text_ += text; }

void TableWriter::cell(std::string_view text, Tone tone) {
  bool toned = color_ && tone != Tone::plain && !text.empty();
  if (toned) text_ += toneStart(tone);
  if (terminal_)
    text_ += terminalText(text);
  else
    text_ += text;
  if (toned) text_ += toneEnd;
}

void TableWriter::header(std::string_view line) {
  if (!color_) {
    write(line);
    return;
  }
  for (size_t i = 0; i < line.size();) {
    size_t end = i;
    while (end < line.size() && !isSeparator(static_cast<unsigned char>(line[end]))) ++end;
    if (end > i) {
      text_ += toneStart(Tone::bold);
      text_.append(line, i, end - i);
      text_ += toneEnd;
    }
    if (end < line.size()) text_ += line[end];
    i = end + 1;
  }
}

namespace {

// The formatted text on its way out: held in a piece of `pieceSize` bytes,
// written whenever that fills, so that a large table is not held in memory a
// second time in its formatted form. Short runs and padding go in whole chunks,
// the piece having room for one past its end.
class Formatted {
 public:
  explicit Formatted(Sink& to) : to_(to), piece_(new char[pieceSize + chunk]), at_(piece_.get()) {}
  // `n` bytes of text at `from`, of which at least `readable` can be read.
  void copy(const char* from, size_t n, size_t readable) {
    if (n <= chunk && readable >= chunk && !full()) {
      std::memcpy(at_, from, chunk);
      at_ += n;
    } else {
      for (size_t k; n > 0; from += k, n -= k) {
        if (full()) spill();
        k = std::min(n, room());
        std::memcpy(at_, from, k);
        at_ += k;
      }
    }
    if (full()) spill();
  }
  void spaces(size_t n) {
    if (n <= chunk && !full()) {
      std::memset(at_, ' ', chunk);
      at_ += n;
    } else {
      for (size_t k; n > 0; n -= k) {
        if (full()) spill();
        k = std::min(n, room());
        std::memset(at_, ' ', k);
        at_ += k;
      }
    }
    if (full()) spill();
  }
  void newline() {
    *at_++ = '\n';
    if (full()) spill();
  }
  bool failed() const { return failed_.failed(); }
  // The rest, and the first write failure; after one nothing more is written.
  Status finish() {
    spill();
    return std::move(failed_);
  }

 private:
  static constexpr size_t pieceSize = size_t{1} << 20;
  static constexpr size_t chunk = 16;
  bool full() const { return at_ >= piece_.get() + pieceSize; }
  size_t room() const { return static_cast<size_t>(piece_.get() + pieceSize - at_); }
  void spill() {
    if (at_ != piece_.get() && !failed_.failed())
      failed_ = to_.write(std::string_view(piece_.get(), at_ - piece_.get()));
    at_ = piece_.get();
  }
  Sink& to_;
  std::unique_ptr<char[]> piece_;
  char* at_;
  Status failed_;
};

}  // namespace

Status TableWriter::flush() {
  if (!text_.empty()) keep(std::exchange(text_, {}));
  if (laidOut_.empty()) return {};
  const Layout& l = *layout_;
  Formatted out(out_);
  Blocks blocks;
  const uint32_t* own = l.marks.data();
  for (const Piece& piece : laidOut_) {
    if (out.failed()) break;
    const char* p = piece.text.data();
    const char* end = p + piece.text.size();
    const uint32_t* mark = piece.marks ? piece.marks : own;
    while (p < end) {
      // The next separator, sixteen bytes at a time, then a word at a time while
      // eight bytes are left.
      const char* stop = p;
      for (;;) {
#ifdef __SSE2__
        if (end - stop >= 16) {
          if (unsigned k = firstSeparator(stop); k < 16) {
            stop += k;
            break;
          }
          stop += 16;
          continue;
        }
#endif
        if (end - stop < 8) {
          while (stop < end && !isSeparator(static_cast<unsigned char>(*stop))) ++stop;
          break;
        }
        if (uint64_t found = separators(load8(stop))) {
          static_assert(std::endian::native == std::endian::little, "a word holds its first byte lowest");
          stop += std::countr_zero(found) / 8;
          break;
        }
        stop += 8;
      }
      out.copy(p, static_cast<size_t>(stop - p), static_cast<size_t>(end - p));
      if (stop == end) break;
      if (*stop == '\t' || *stop == '\v') {
        out.spaces(l.blockWidth[blocks.cell()] - *mark++);
      } else {
        out.newline();
        blocks.endLine(*mark++);
      }
      p = stop + 1;
    }
    if (!piece.marks) own = mark;
  }
  laidOut_.clear();
  owned_.clear();
  *layout_ = Layout();
  return out.finish();
}

void kv(TableWriter& w, std::string_view k, std::string_view v, Tone tone) {
  if (v.empty()) return;
  w.write(k);
  w.write(":\t");
  w.cell(v, tone);
  w.write("\n");
}

}  // namespace tarn::text
