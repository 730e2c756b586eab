#include "text/table.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "text/cells.h"
#include "text/terminal.h"
#include "text/utf8.h"
#include "text/words.h"

namespace tarn::text {

namespace {

// Two spaces at least after the widest cell of a column block.
constexpr uint32_t gap = 2;

// Tab, newline, vertical tab and form feed are 9 to 12.
bool isSeparator(unsigned char c) { return static_cast<unsigned char>(c - '\t') <= '\f' - '\t'; }

// Whether a byte of `x` is a separator (8 < byte < 13).
bool hasSeparator(uint64_t x) {
  uint64_t low = x & (everyByte * 0x7F);
  return ((everyByte * (0x7F + 13) - low) & ~x & (low + everyByte * (0x7F - 8)) & highBits) != 0;
}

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

// A tab-ended cell: the column block it belongs to, and its width.
struct Measured {
  uint32_t block;  // index into the block widths
  uint32_t width;  // in code points or cells; an invalid byte counts as one
};

// The column blocks of a table's text, read a piece at a time in text order:
// each tab-ended cell gets the block it belongs to and its width, and each
// block the width of its widest cell plus the gap. The columns whose blocks are
// still open are always 0..k-1 (a line with column k has every column left of
// it), so a cell continues the open block of its column or opens one.
// Widths count terminal cells when `cells`, else code points; when `styled`,
// the escape sequences of colours count nothing.
template <bool cells, bool styled>
class Blocks {
 public:
  // Reads `text` on from where the piece before it ended, calling
  // `onCell(Measured)` for each tab-ended cell.
  template <class OnCell>
  void read(std::string_view text, OnCell&& onCell);
  const std::vector<uint32_t>& widths() const { return blockWidth_; }

 private:
  std::vector<uint32_t> open_;  // open block per column
  std::vector<uint32_t> blockWidth_;
  size_t column_ = 0;  // tab-ended cells so far in the line
  CellCount width_;    // of the cell at hand
};

template <bool cells, bool styled>
template <class OnCell>
void Blocks<cells, styled>::read(std::string_view text, OnCell&& onCell) {
  constexpr const std::array<uint8_t, 256>& stops = styled ? styledStops : plainStops;
  const size_t size = text.size();
  for (size_t i = 0; i < size;) {
    while (i + 8 <= size) {
      uint64_t x = load8(text.data() + i);
      if ((x & highBits) != 0 || hasSeparator(x) || (styled && hasEscape(x))) break;
      i += 8;
      width_.ascii(8);
    }
    size_t run = i;
    while (i < size && stops[static_cast<unsigned char>(text[i])] == 0) ++i;
    if (i > run) width_.ascii(i - run);
    if (i == size) break;
    auto c = static_cast<unsigned char>(text[i]);
    uint8_t stop = stops[c];
    if (stop == 3) {
      size_t csi = csiLength(text.substr(i));
      if (csi == 0) width_.ascii(1);
      i += csi == 0 ? 1 : csi;
      continue;
    }
    if (stop == 2) {
      char32_t rune = 0;
      size_t n = decodeRune(text.substr(i), rune);
      i += n == 0 ? 1 : n;
      if (cells && n != 0) {
        width_.add(rune);
      } else {
        width_.ascii(1);
      }
      continue;
    }
    ++i;
    if (c == '\t' || c == '\v') {
      if (column_ == open_.size()) {
        open_.push_back(static_cast<uint32_t>(blockWidth_.size()));
        blockWidth_.push_back(0);
      }
      uint32_t block = open_[column_++];
      auto w = static_cast<uint32_t>(width_.cells());
      onCell(Measured{block, w});
      if (w + gap > blockWidth_[block]) blockWidth_[block] = w + gap;
    } else {
      // The columns this line lacks end their blocks; a form feed ends all.
      open_.resize(c == '\f' ? 0 : column_);
      column_ = 0;
    }
    width_ = CellCount();
  }
}

// Calls `fn(Blocks<cells, styled>())` for the way a sink counts widths.
template <class Fn>
auto withBlocks(bool terminal, bool color, Fn&& fn) {
  if (terminal) return color ? fn(Blocks<true, true>()) : fn(Blocks<true, false>());
  return color ? fn(Blocks<false, true>()) : fn(Blocks<false, false>());
}

// A table's formatted text on its way to the sink, in large pieces rather than
// one, so a big table is not held in memory a second time in its formatted form.
class LaidOut {
 public:
  explicit LaidOut(Sink& sink) : sink_(sink) { out_.reserve(pieceSize + 4096); }
  // Appends `text` with each tab-ended cell padded to its block's width, taking
  // the cells' measures from `cell` on; a form feed becomes a newline.
  void append(std::string_view text, const Measured*& cell, const std::vector<uint32_t>& blockWidth);
  // Writes what is left; the first write failure, if any.
  Status finish() {
    if (!failed_ && !out_.empty()) failed_ = sink_.write(out_);
    return failed_;
  }

 private:
  static constexpr size_t pieceSize = 1 << 20;
  Sink& sink_;
  std::string out_;
  Status failed_;
};

void LaidOut::append(std::string_view text, const Measured*& cell, const std::vector<uint32_t>& blockWidth) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end && !failed_) {
    const char* run = p;
    while (end - p >= 8 && !hasSeparator(load8(p))) p += 8;
    while (p < end && !isSeparator(static_cast<unsigned char>(*p))) ++p;
    out_.append(run, static_cast<size_t>(p - run));
    if (p < end) {
      if (*p == '\t' || *p == '\v') {
        out_.append(blockWidth[cell->block] - cell->width, ' ');
        ++cell;
      } else {
        out_ += '\n';
      }
      ++p;
    }
    if (out_.size() >= pieceSize) {
      failed_ = sink_.write(out_);
      out_.clear();
    }
  }
}

}  // namespace

TableWriter::TableWriter(Sink& out) : out_(out), terminal_(out.terminal()), color_(out.color()) {}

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

Status TableWriter::flush() { return flushRows(0, {}); }

Status TableWriter::flushRows(size_t count, const std::function<void(size_t)>& row) {
  if (text_.empty() && count == 0) return {};
  return withBlocks(terminal_, color_, [&](auto blocks) {
    // Each row is made twice: measured first, to learn every block's width,
    // then measured again, which gives each of its cells the same measure as
    // the first time, and written.
    std::string before = std::move(text_);
    auto ignore = [](Measured) {};
    blocks.read(before, ignore);
    for (size_t i = 0; i < count; ++i) {
      text_.clear();
      row(i);
      blocks.read(text_, ignore);
    }
    decltype(blocks) again;
    std::vector<Measured> measured;
    auto keep = [&](Measured m) { measured.push_back(m); };
    LaidOut out(out_);
    auto lay = [&](std::string_view text) {
      measured.clear();
      again.read(text, keep);
      const Measured* cell = measured.data();
      out.append(text, cell, blocks.widths());
    };
    lay(before);
    for (size_t i = 0; i < count; ++i) {
      text_.clear();
      row(i);
      lay(text_);
    }
    text_.clear();
    return out.finish();
  });
}

void kv(TableWriter& w, std::string_view k, std::string_view v, Tone tone) {
  if (v.empty()) return;
  w.write(k);
  w.write(":\t");
  w.cell(v, tone);
  w.write("\n");
}

}  // namespace tarn::text
