#include "text/table.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace tarn::text {
namespace {

std::string formatted(std::string_view text) {
  StringSink sink;
  TableWriter w(sink);
  w.write(text);
  EXPECT_FALSE(w.flush().failed());
  return sink.data;
}

using Case = std::pair<std::string, std::string>;  // written, expected

std::vector<Case> layoutCases() {
  return {
      // Every column as wide as its widest cell, header included, plus two.
      {"ID\tNAME\tSTATUS\n1\talpha\trunning\n22\tb\tx\n",
       "ID  NAME   STATUS\n1   alpha  running\n22  b      x\n"},
      // The trailing cell is not aligned and gets nothing after it.
      {"a\tbb\nccc\td\n", "a    bb\nccc  d\n"},
      // A line lacking column 1 ends that column's block but not column 0's.
      {"a\tb\tc\naaaa\tbbbbbb\tc\nx\ty\nxx\tyyyyyyyy\tz\n",
       "a     b       c\naaaa  bbbbbb  c\nx     y\nxx    yyyyyyyy  z\n"},
      // A line without tabs ends every block.
      {"a\tb\ntitle\ncccc\td\n", "a  b\ntitle\ncccc  d\n"},
      {"a\tb\n\ncccc\td\n", "a  b\n\ncccc  d\n"},
      // Widths count code points; an invalid byte counts as one.
      {"日本\tx\nabc\ty\n", "日本   x\nabc  y\n"},
      {"\xff\tx\nab\ty\n", "\xff   x\nab  y\n"},
      // Vertical tab ends a cell like tab.
      {"a\vb\nccc\td\n", "a    b\nccc  d\n"},
      // Form feed ends the line and every block.
      {"a\tb\fcccc\td\n", "a  b\ncccc  d\n"},
      // An empty tab-ended cell becomes spaces only.
      {"\tx\nabc\ty\n", "     x\nabc  y\n"},
      // A last line without a newline is aligned and written without one.
      {"abc\tx\na\tb", "abc  x\na    b"},
      {"", ""},
      {"no tabs\n", "no tabs\n"},
  };
}

TEST(TableWriter, Layout) {
  for (const auto& [in, want] : layoutCases()) EXPECT_EQ(formatted(in), want) << in;
}

TEST(TableWriter, LinesWrittenApartAndAddedLayOutAsOne) {
  // Rows written by other writers, laid out here in the order added, between
  // lines written and laid out here: blocks go on across them. Some are
  // added as they were taken, some measured where they were written.
  std::vector<Case> cases = layoutCases();
  std::string large;
  for (int i = 0; i < 30'000; ++i)
    large += i % 1000 == 999 ? "title\n"
                             : std::to_string(i) + "\tname-" + std::to_string(i * 7) + "\tvalue\n";
  cases.emplace_back(large, formatted(large));
  for (const auto& [in, want] : cases) {
    StringSink sink;
    TableWriter w(sink);
    w.expect(in.size());  // room made in advance changes nothing
    TableWriter apart[2] = {TableWriter(sink), TableWriter(sink)};
    std::deque<std::pair<std::string, std::vector<uint32_t>>> measured;  // as long as the table
    // Runs of one to three lines, in turn here and on one of the others.
    for (size_t at = 0, run = 0; at < in.size(); ++run) {
      TableWriter& into = run % 3 == 0 ? w : apart[run % 2];
      for (size_t n = 0; n < run % 3 + 1 && at < in.size(); ++n) {
        size_t end = std::min(in.find_first_of("\n\f", at), in.size() - 1) + 1;
        into.write(std::string_view(in).substr(at, end - at));
        at = end;
      }
      if (&into == &apart[0]) w.add(into.take());
      if (&into == &apart[1]) {
        auto& [lines, marks] = measured.emplace_back();
        into.measure(into.held(), marks);
        lines = into.take();
        w.addMeasured({lines, marks});
      }
    }
    ASSERT_FALSE(w.flush().failed());
    EXPECT_EQ(sink.data, want) << in.substr(0, 100);
  }
}

TEST(TableWriter, LongCellsAreMeasuredWhereverTheirOddBytesFall) {
  // Text is scanned many bytes at a time: a non-ASCII character or a tab must
  // count as itself wherever it falls in a long cell.
  for (size_t before = 0; before < 40; ++before) {
    for (size_t after : {size_t{0}, size_t{7}, size_t{23}}) {
      const std::string a(before, 'a'), b(after, 'b');
      const size_t width = before + 1 + after;
      EXPECT_EQ(formatted(a + "é" + b + "\tx\ny\tz\n"),
                a + "é" + b + "  x\ny" + std::string(width + 1, ' ') + "z\n")
          << before << " " << after;
      EXPECT_EQ(formatted(a + "\t" + b + "\tx\n"), a + std::string(2, ' ') + b + std::string(2, ' ') + "x\n")
          << before << " " << after;
    }
  }
}

TEST(TableWriter, SeparatorsInsideOneWriteActAsSeparators) {
  StringSink sink;
  TableWriter w(sink);
  w.write("a\t");
  w.write("x\ny");  // a value with a newline ends the line there
  w.write("\tz\n");
  w.write("name\tsplit\tvalue\n");  // a value with a tab makes two cells
  ASSERT_FALSE(w.flush().failed());
  EXPECT_EQ(sink.data, "a     x\ny     z\nname  split  value\n");
}

// Records each piece it is handed.
struct PieceSink : Sink {
  Status write(std::string_view bytes) override {
    pieces.emplace_back(bytes);
    return {};
  }
  std::vector<std::string> pieces;
};

TEST(TableWriter, HoldsEverythingUntilFlushAndWritesOnePiece) {
  PieceSink sink;
  TableWriter w(sink);
  w.write("ID\tNAME\n");
  for (int i = 0; i < 1000; ++i) w.write(std::to_string(i) + "\tname\n");
  EXPECT_TRUE(sink.pieces.empty());
  ASSERT_FALSE(w.flush().failed());
  ASSERT_EQ(sink.pieces.size(), 1u);
  EXPECT_EQ(sink.pieces[0].substr(0, 30), "ID   NAME\n0    name\n1    name\n");
  // Flushed text is gone; an empty flush writes nothing.
  ASSERT_FALSE(w.flush().failed());
  EXPECT_EQ(sink.pieces.size(), 1u);
}

struct FailingSink : Sink {
  Status write(std::string_view) override { return Error("write /dev/stdout: broken pipe"); }
};

TEST(TableWriter, FlushReturnsTheWriteFailure) {
  FailingSink sink;
  // One piece, and many pieces formatted on other threads.
  for (int pieces : {1, 10}) {
    TableWriter w(sink);
    TableWriter apart(sink);
    w.write("a\tb\n");
    for (int i = 1; i < pieces; ++i) {
      apart.write("c\td\n");
      w.add(apart.take());
    }
    Status failed = w.flush();
    ASSERT_TRUE(failed.failed());
    EXPECT_EQ(failed->message(), "write /dev/stdout: broken pipe");
  }
}

TEST(Kv, RowsAlignOnTheLongestKeyAndSkipEmptyValues) {
  StringSink sink;
  TableWriter w(sink);
  kv(w, "ID", "ws-1");
  kv(w, "Workspace Directory", "");  // no row, so it does not widen the column
  kv(w, "Runtime", "claude-code");
  kv(w, "Größe", "3");
  ASSERT_FALSE(w.flush().failed());
  EXPECT_EQ(sink.data, "ID:       ws-1\nRuntime:  claude-code\nGröße:    3\n");
}

TEST(Kv, TabInsideAValueSplitsIt) {
  StringSink sink;
  TableWriter w(sink);
  kv(w, "Name", "a\tb");
  kv(w, "ID", "x");
  ASSERT_FALSE(w.flush().failed());
  EXPECT_EQ(sink.data, "Name:  a  b\nID:    x\n");
}

// A sink that says what a run's output would: terminal or pipe, colour or not.
struct ShownSink : StringSink {
  ShownSink(bool isTerminal, bool takesColor) : isTerminal_(isTerminal), takesColor_(takesColor) {}
  bool terminal() const override { return isTerminal_; }
  bool color() const override { return takesColor_; }
  bool isTerminal_, takesColor_;
};

std::string shown(bool terminal, bool color, const std::vector<std::string>& names) {
  ShownSink sink(terminal, color);
  TableWriter w(sink);
  w.header("NAME\tSTATUS\n");
  for (const std::string& name : names) {
    w.cell(name);
    w.write("\t");
    w.cell("ok", Tone::green);
    w.write("\n");
  }
  EXPECT_FALSE(w.flush().failed());
  return sink.data;
}

TEST(TableWriter, OnATerminalWidthsCountCellsInAPipeCodePoints) {
  // Cells / code points: 4 / 2, 1 / 3, 4 / 3, 3 / 3; the header's 4 / 4.
  const std::vector<std::string> names = {"名前", "e\u0301\u0301", "\U0001F600ok", "abc"};
  EXPECT_EQ(shown(true, false, names),
            "NAME  STATUS\n"
            "名前  ok\n"
            "e\u0301\u0301     ok\n"
            "\U0001F600ok  ok\n"
            "abc   ok\n");
  EXPECT_EQ(shown(false, false, names),
            "NAME  STATUS\n"
            "名前    ok\n"
            "e\u0301\u0301   ok\n"
            "\U0001F600ok   ok\n"
            "abc   ok\n");
}

TEST(TableWriter, ColourLeavesWidthsAsTheyWere) {
  const std::string b = "\x1b[1m", g = "\x1b[32m", r = "\x1b[0m";
  const std::vector<std::string> names = {"日本", "x"};
  EXPECT_EQ(shown(true, true, names), b + "NAME" + r + "  " + b + "STATUS" + r + "\n" + "日本  " + g + "ok" +
                                          r + "\n" + "x     " + g + "ok" + r + "\n");
  // Forced through a pipe: code points, still without the escapes.
  EXPECT_EQ(shown(false, true, names), b + "NAME" + r + "  " + b + "STATUS" + r + "\n" + "日本    " + g +
                                           "ok" + r + "\n" + "x     " + g + "ok" + r + "\n");
  // An empty cell gets no escapes; a plain one none either.
  ShownSink sink(true, true);
  TableWriter w(sink);
  w.cell("", Tone::red);
  w.write("\t");
  w.cell("plain");
  w.write("\n");
  ASSERT_FALSE(w.flush().failed());
  EXPECT_EQ(sink.data, "  plain\n");
}

}  // namespace
}  // namespace tarn::text
