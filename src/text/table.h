#pragma once
// The elastic-tab table writer: text is held until `flush`, then written with
// every tab-ended cell padded to its column block's width (longest cell + 2,
// counted in code points, or on a terminal in the cells it takes there; the
// escape sequences of colours count nothing). A line's trailing cell is written unchanged; a line lacking a
// column ends that column's block; vertical tab ends a cell like tab; form feed
// ends the line and every block.

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/style.h"
#include "util/sink.h"

namespace tarn::text {

// Lines measured where they were written, for TableWriter::addMeasured.
struct MeasuredLines {
  std::string_view text;
  std::span<const uint32_t> marks;
};

class TableWriter {
 public:
  explicit TableWriter(Sink& out);
  void write(std::string_view text);
  // Text that came from outside, as one cell or value: on a terminal its
  // control characters, tabs and newlines are shown escaped (see terminal.h),
  // so that it can neither drive the terminal nor forge columns and rows.
  // When the sink takes colour, the cell is written in `tone`.
  void cell(std::string_view text, Tone tone = Tone::plain);
  // Text of tarn's own whose cells are column titles: bold when the sink takes
  // colour, else as `write` writes it.
  void header(std::string_view line);
  // What a writer that lays nothing out holds, taken away: whole lines for
  // `add` of another writer on the same sink, so that rows can be written on
  // several threads and laid out in order on one.
  std::string take() { return std::exchange(text_, {}); }
  // The bytes `take` would give.
  size_t size() const { return text_.size(); }
  // Puts `lines`, taken from another writer, after what this one holds.
  void add(std::string lines);
  // The bytes `take` would give, left where they are.
  std::string_view held() const { return text_; }
  // Appends to `marks` what laying out `lines` needs to know of them, whole
  // lines written for a writer on the same sink (the table's last may lack its
  // newline): the width of each tab-ended cell and where each line ends. Rows
  // measured on several threads are then placed in any order on one, by
  // `addMeasured`, without being read again.
  void measure(std::string_view lines, std::vector<uint32_t>& marks) const;
  // Puts `lines` after what this writer holds, laid out by the marks `measure`
  // gave for them. Their text is not copied: it must stay until `flush`.
  void addMeasured(MeasuredLines lines);
  // About `bytes` are to be written: room for them is made at once.
  void expectText(size_t bytes);
  // A large table is on its way, of about `cells` tab-ended cells written
  // or added, and `pieces` pieces added: room for them is made at once, as
  // growing and copying costs more than laying them out. Room never written
  // takes no memory.
  void expect(size_t cells, size_t pieces = 0);
  // Formats everything written so far, writes it in large pieces (one for any
  // ordinary table) and returns the first write failure, if any.
  Status flush();

  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;
  ~TableWriter();
  struct Layout;

 private:
  Sink& out_;
  bool terminal_;
  bool color_;
  // Lays out `text`, after what was laid out before, and keeps it as a piece.
  void keep(std::string text);

  // The text written: pieces laid out, one per `add` or `addMeasured`, so that
  // a large table's text is never copied to grow, and the text at hand. The
  // text of the pieces not added measured is in `owned_`, their marks in the
  // layout's, in turn.
  struct Piece {
    std::string_view text;
    const uint32_t* marks;  // null: the next of the layout's own
  };
  std::vector<Piece> laidOut_;
  std::deque<std::string> owned_;
  std::string text_;
  std::unique_ptr<Layout> layout_;
};

// The detail row "<k>:\t<v>\n", written only when `v` is not empty; `v` is a
// cell, in `tone`.
void kv(TableWriter& w, std::string_view k, std::string_view v, Tone tone = Tone::plain);

}  // namespace tarn::text
