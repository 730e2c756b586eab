#include "text/table.h"

#include <array>
#include <cstdint>
#include <vector>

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

// 1 for a separator, 2 for a non-ASCII byte: the bytes the width count stops at.
constexpr std::array<uint8_t, 256> makeStops() {
  std::array<uint8_t, 256> s{};
  for (int c : {'\t', '\n', '\v', '\f'}) s[c] = 1;
  for (int c = 0x80; c < 0x100; ++c) s[c] = 2;
  return s;
}

constexpr std::array<uint8_t, 256> stops = makeStops();

struct Cell {
  uint32_t block;  // index into the block widths
  uint32_t width;  // in code points; an invalid byte counts as one
};

struct Layout {
  std::vector<Cell> cells;  // every tab-ended cell, in text order
  std::vector<uint32_t> blockWidth;
};

// Gives every tab-ended cell the column block it belongs to. The columns whose
// blocks are still open are always 0..k-1 (a line with column k has every column
// left of it), so a cell continues the open block of its column or opens one.
Layout layOut(std::string_view text) {
  Layout l;
  std::vector<uint32_t> open;  // open block per column
  size_t column = 0;           // tab-ended cells so far in the line
  uint32_t width = 0;
  const size_t size = text.size();
  for (size_t i = 0; i < size;) {
    while (i + 8 <= size) {
      uint64_t x = load8(text.data() + i);
      if ((x & highBits) != 0 || hasSeparator(x)) break;
      i += 8;
      width += 8;
    }
    while (i < size && stops[static_cast<unsigned char>(text[i])] == 0) {
      ++i;
      ++width;
    }
    if (i == size) break;
    auto c = static_cast<unsigned char>(text[i]);
    uint8_t stop = stops[c];
    if (stop == 2) {
      char32_t rune = 0;
      size_t n = decodeRune(text.substr(i), rune);
      i += n == 0 ? 1 : n;
      ++width;
      continue;
    }
    ++i;
    if (c == '\t' || c == '\v') {
      if (column == open.size()) {
        open.push_back(static_cast<uint32_t>(l.blockWidth.size()));
        l.blockWidth.push_back(0);
      }
      uint32_t block = open[column++];
      l.cells.push_back(Cell{block, width});
      if (width + gap > l.blockWidth[block]) l.blockWidth[block] = width + gap;
    } else {
      // The columns this line lacks end their blocks; a form feed ends all.
      open.resize(c == '\f' ? 0 : column);
      column = 0;
    }
    width = 0;
  }
  return l;
}

}  // namespace

TableWriter::TableWriter(Sink& out) : out_(out), terminal_(out.terminal()) {}

void TableWriter::write(std::string_view text) { text_ += text; }

void TableWriter::cell(std::string_view text) {
  if (terminal_)
    text_ += terminalText(text);
  else
    text_ += text;
}

Status TableWriter::flush() {
  if (text_.empty()) return {};
  Layout l = layOut(text_);
  // Written in large pieces rather than one, so a big table is not held in
  // memory a second time in its formatted form.
  constexpr size_t pieceSize = 1 << 20;
  std::string out;
  out.reserve(pieceSize + 4096);
  Status failed;
  const char* p = text_.data();
  const char* end = p + text_.size();
  const Cell* cell = l.cells.data();
  while (p < end && !failed) {
    const char* run = p;
    while (end - p >= 8 && !hasSeparator(load8(p))) p += 8;
    while (p < end && !isSeparator(static_cast<unsigned char>(*p))) ++p;
    out.append(run, static_cast<size_t>(p - run));
    if (p < end) {
      if (*p == '\t' || *p == '\v') {
        out.append(l.blockWidth[cell->block] - cell->width, ' ');
        ++cell;
      } else {
        out += '\n';
      }
      ++p;
    }
    if (out.size() >= pieceSize) {
      failed = out_.write(out);
      out.clear();
    }
  }
  text_.clear();
  if (failed || out.empty()) return failed;
  return out_.write(out);
}

void kv(TableWriter& w, std::string_view k, std::string_view v) {
  if (v.empty()) return;
  w.write(k);
  w.write(":\t");
  w.cell(v);
  w.write("\n");
}

}  // namespace tarn::text
