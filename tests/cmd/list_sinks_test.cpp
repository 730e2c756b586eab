#include "cmd/list_sinks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "client/encode.h"
#include "text/json_writer.h"
#include "util/sink.h"

namespace tarn::cmd {
namespace {

using client::Workspace;

// Batches whose records and texts stay put for the whole test, as the list
// reader keeps them for as long as a sink may hold them.
struct Batches {
  std::deque<std::string> texts;
  std::vector<std::vector<Workspace>> items;
  std::vector<std::vector<std::string_view>> encoded;

  std::string_view keep(std::string s) { return texts.emplace_back(std::move(s)); }
  // `sizes` records per batch, numbered across the batches; every third
  // record of a batch that has them comes with a text of its own.
  explicit Batches(std::vector<size_t> sizes, bool withTexts = false) {
    int n = 0;
    for (size_t size : sizes) {
      items.emplace_back();
      encoded.emplace_back();
      for (size_t i = 0; i < size; ++i, ++n) {
        Workspace w;
        w.ID = keep("ws-" + std::to_string(n));
        w.Name = keep(n % 2 ? "odd\tname" : "even");
        w.Status = "online";
        w.Tier = n;
        items.back().push_back(w);
        if (withTexts)
          encoded.back().push_back(i % 3 == 0 ? keep("{\"id\":\"as-it-came-" + std::to_string(n) + "\"}")
                                              : "");
      }
    }
  }
  void feed(client::ElementSink<Workspace>& sink) const {
    for (size_t b = 0; b < items.size(); ++b) sink.take(items[b], encoded[b]);
    sink.end();
  }
  // The list as one writer writes it whole, each text given taking the place
  // of its record's encoding.
  std::string json() const {
    StringSink out;
    text::JsonWriter w(out);
    w.beginArray();
    for (size_t b = 0; b < items.size(); ++b)
      for (size_t i = 0; i < items[b].size(); ++i) {
        if (!encoded[b].empty() && !encoded[b][i].empty())
          w.raw(encoded[b][i]);
        else
          client::encode(w, items[b][i]);
      }
    w.endArray();
    EXPECT_FALSE(w.finish().failed());
    return out.data + "\n";
  }
};

struct FailingSink : Sink {
  Status write(std::string_view) override { return Error("write /dev/stdout: no space left on device"); }
};

TEST(HeldJSONList, WritesWhatOneWriterWritesOfTheWholeList) {
  struct Case {
    const char* name;
    std::vector<size_t> sizes;
    bool withTexts;
  };
  // More batches than lanes, so that every lane takes several in turn; empty
  // batches and a batch of one among them.
  const Case cases[] = {
      {"none", {}, false},
      {"one batch", {5}, false},
      {"many batches", {3, 1, 0, 7, 2, 4, 0, 6, 1}, false},
      {"texts copied as they came", {4, 9, 2, 3, 5}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Batches batches(c.sizes, c.withTexts);
    HeldJSONList<Workspace> held;
    held.expect(1 << 20);
    batches.feed(held);
    StringSink out;
    EXPECT_FALSE(held.print(out, false).failed());
    EXPECT_EQ(out.data, batches.json());
  }
}

TEST(HeldJSONList, AnAbsentListIsNullAndAFailedWriteIsReported) {
  HeldJSONList<Workspace> absent;
  absent.end();
  StringSink out;
  EXPECT_FALSE(absent.print(out, true).failed());
  EXPECT_EQ(out.data, "null\n");

  Batches batches({2, 3});
  HeldJSONList<Workspace> held;
  batches.feed(held);
  FailingSink full;
  Status failed = held.print(full, false);
  ASSERT_TRUE(failed.failed());
  EXPECT_EQ(failed->message(), "write /dev/stdout: no space left on device");
}

TEST(HeldJSONList, AFailedEncodingOnAnyLaneFailsThePrint) {
  for (size_t at : {size_t{0}, size_t{4}}) {
    Batches batches({2, 2, 2, 2, 2});
    // No JSON text for it: the lane that encodes batch `at` fails.
    Workspace& odd = batches.items[at][1];
    odd.Canvas = client::Canvas{std::numeric_limits<double>::quiet_NaN(), 0};
    HeldJSONList<Workspace> held;
    batches.feed(held);
    StringSink out;
    Status failed = held.print(out, false);
    ASSERT_TRUE(failed.failed()) << at;
    EXPECT_EQ(failed->message(), "json: unsupported value: NaN");
    EXPECT_EQ(out.data, "");
  }
}

// Rows of the workspace list's shape; `throwAt` makes the row of that tier
// run out of memory.
struct Cells {
  int64_t throwAt = -1;
  void operator()(text::TableWriter& w, const Workspace& ws) const {
    if (ws.Tier == throwAt) throw std::bad_alloc();
    w.cell(ws.ID);
    w.write("\t");
    w.cell(ws.Name);
    w.write("\t");
    w.cell(std::to_string(ws.Tier));
    w.write("\n");
  }
};

TEST(HeldTable, LaysOutTheRowsOfAllBatchesAsOneTable) {
  for (const std::vector<size_t>& sizes :
       {std::vector<size_t>{4}, std::vector<size_t>{3, 1, 0, 7, 2, 4, 5}}) {
    Batches batches(sizes);
    Cells cells;
    StringSink out;
    HeldTable<Workspace, Cells> table(out, "ID\tNAME\tTIER\n", cells);
    table.expect(1 << 16);
    batches.feed(table);
    EXPECT_EQ(out.data, "") << "nothing is written before flush";
    EXPECT_FALSE(table.flush().failed());

    StringSink whole;
    text::TableWriter w(whole);
    w.header("ID\tNAME\tTIER\n");
    size_t rows = 0;
    for (const auto& batch : batches.items)
      for (const Workspace& ws : batch) {
        cells(w, ws);
        ++rows;
      }
    EXPECT_FALSE(w.flush().failed());
    EXPECT_EQ(out.data, whole.data);
    EXPECT_EQ(table.rows(), rows);
  }
}

TEST(HeldTable, ARowThatRunsOutOfMemoryFailsTheTableAndWritesNothing) {
  Batches batches({3, 3, 3, 3, 3, 3, 3, 3});
  Cells cells{7};
  StringSink out;
  HeldTable<Workspace, Cells> table(out, "ID\tNAME\tTIER\n", cells);
  // Thrown by a later batch of the same lane, or else by flush.
  EXPECT_THROW(
      {
        batches.feed(table);
        (void)table.flush();
      },
      std::bad_alloc);
  EXPECT_EQ(out.data, "");
}

TEST(HeldSinks, UseTheirLanesOnThreadsOnlyWhenAllowed) {
  Batches batches({2, 2, 2, 2});
  for (bool threads : {true, false}) {
    HeldJSONList<Workspace> held(threads);
    batches.feed(held);
    EXPECT_EQ(held.lanesUsed(), threads ? 3u : 0u);
    StringSink json;
    EXPECT_FALSE(held.print(json, false).failed());
    EXPECT_EQ(json.data, batches.json());

    Cells cells;
    StringSink text;
    HeldTable<Workspace, Cells> table(text, "ID\tNAME\tTIER\n", cells, threads);
    batches.feed(table);
    EXPECT_EQ(table.lanesUsed(), threads ? 3u : 0u);
    EXPECT_FALSE(table.flush().failed());
    EXPECT_EQ(std::count(text.data.begin(), text.data.end(), '\n'), 9);
  }
}

}  // namespace
}  // namespace tarn::cmd
