#include "cmd/list_shape.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "client/encode.h"
#include "text/json_writer.h"
#include "text/table.h"
#include "util/sink.h"

namespace tarn::cmd {
namespace {

using client::Workspace;

// A list in batches, as the list reader hands it on, with many equal keys
// spread over the batches and so over the sink's lanes.
struct Batches {
  std::deque<std::string> texts;
  std::vector<std::vector<Workspace>> items;
  std::vector<Workspace> all;

  explicit Batches(const std::vector<size_t>& sizes) {
    static constexpr std::array<std::string_view, 6> names = {"beta", "alpha", "10", "9", "alpha", "be\tta"};
    int n = 0;
    for (size_t size : sizes) {
      items.emplace_back();
      for (size_t i = 0; i < size; ++i, ++n) {
        Workspace w;
        w.ID = texts.emplace_back("ws-" + std::to_string(n));
        w.Name = names[static_cast<size_t>(n) % names.size()];
        w.Status = n % 3 ? "online" : "stopped";
        w.Tier = n % 4;
        items.back().push_back(w);
        all.push_back(w);
      }
    }
  }
  void feed(client::ElementSink<Workspace>& sink) const {
    for (const std::vector<Workspace>& batch : items) sink.take(batch, {});
    sink.end();
  }
};

struct Cells {
  void operator()(text::TableWriter& w, const Workspace& ws) const {
    w.cell(ws.ID);
    w.write("\t");
    w.cell(ws.Name);
    w.write("\n");
  }
};

// Numbers by value before texts in byte order, equal keys in the order they
// came, whichever way: also where texts agree past the bytes a sort compares first.
TEST(ShapedOrder, NumbersByValueBeforeTextsEqualOnesAsTheyCame) {
  const std::vector<std::string_view> names = {"b", "10", "-2.5", "9",     "-0",           "alphabet-x-A",
                                               "0", "",   "1e3",  "alpha", "alphabet-x-B", "b"};
  std::vector<Workspace> list(names.size());
  for (size_t i = 0; i < names.size(); ++i) list[i].Name = names[i];
  struct Case {
    std::string sortBy;
    std::vector<uint32_t> order;
  };
  for (const Case& c : {Case{"name", {2, 4, 6, 3, 1, 8, 7, 9, 5, 10, 0, 11}},
                        Case{"-name", {0, 11, 10, 5, 9, 7, 8, 1, 3, 4, 6, 2}}}) {
    ShapeFlags flags;
    flags.sortBy = c.sortBy;
    Result<ListShape> shape = shapeOf(flags, recordKeys<Workspace>);
    ASSERT_TRUE(shape);
    EXPECT_EQ(shapedOrder<Workspace>(*shape, list), c.order) << c.sortBy;
  }
}

// Many keys, numbers and texts alike, with long shared prefixes and many
// repeats, in a list and in the batches of a sorted sink: the order is that of a stable sort of the keys as
// they compare.
TEST(ShapedOrder, IsTheStableOrderOfTheKeys) {
  std::mt19937 random(7);
  std::deque<std::string> texts;
  std::vector<Workspace> list(5000);
  for (Workspace& w : list) {
    switch (random() % 4) {
      case 0: w.Name = texts.emplace_back(std::to_string(static_cast<int>(random() % 2001) - 1000)); break;
      case 1: w.Name = texts.emplace_back(std::to_string(static_cast<int>(random() % 300)) + ".5"); break;
      default:
        // Some end in a 0 byte, which a text's word cannot tell from its end.
        w.Name = texts.emplace_back("workspace-" + std::string(random() % 12, 'x') +
                                    std::to_string(random() % 500) + std::string(random() % 3 / 2, '\0'));
    }
  }
  for (bool descending : {false, true}) {
    std::vector<uint32_t> want(list.size());
    std::iota(want.begin(), want.end(), 0);
    std::stable_sort(want.begin(), want.end(), [&](uint32_t a, uint32_t b) {
      SortKey ka = sortKeyOf(list[a].Name), kb = sortKeyOf(list[b].Name);
      return descending ? sortsBefore(kb, ka) : sortsBefore(ka, kb);
    });
    ShapeFlags flags;
    flags.sortBy = descending ? "-name" : "name";
    Result<ListShape> shape = shapeOf(flags, recordKeys<Workspace>);
    ASSERT_TRUE(shape);
    EXPECT_EQ(shapedOrder<Workspace>(*shape, list), want) << flags.sortBy;

    StringSink json;
    text::JsonWriter jw(json);
    jw.beginArray();
    for (uint32_t i : want) client::encode(jw, list[i]);
    jw.endArray();
    ASSERT_FALSE(jw.finish().failed());
    SortedSink<Workspace, JSONPieces<Workspace>> sorted(*shape, true, shape->columns);
    for (size_t at = 0; at < list.size(); at += 97)
      sorted.take(std::span(list).subspan(at, std::min<size_t>(97, list.size() - at)), {});
    sorted.end();
    StringSink out;
    JSONListWriter w(out);
    ASSERT_TRUE(sorted.inOrder([&](std::string_view element) { w.add(element); }));
    ASSERT_FALSE(w.finish().failed());
    EXPECT_EQ(out.data, json.data + "\n") << flags.sortBy;
  }
}

// A record's own text, when it came with it, goes out as it stands for the
// whole record, and never for some of its members.
TEST(SortedSink, CopiesTheTextAnElementCameWith) {
  std::vector<Workspace> list(3);
  const std::vector<std::string_view> texts = {R"({"came":"c"})", R"({"came":"a"})", R"({"came":"b"})"};
  for (size_t i = 0; i < list.size(); ++i) list[i].Name = std::string_view("cab").substr(i, 1);
  for (const auto& [columns, want] : std::vector<std::pair<std::string, std::string>>{
           {"", R"([{"came":"a"},{"came":"b"},{"came":"c"}])"},
           {"name", R"([{"name":"a"},{"name":"b"},{"name":"c"}])"}}) {
    ShapeFlags flags;
    flags.sortBy = "name";
    flags.columns = columns;
    Result<ListShape> shape = shapeOf(flags, recordKeys<Workspace>);
    ASSERT_TRUE(shape);
    SortedSink<Workspace, JSONPieces<Workspace>> sorted(*shape, true, shape->columns);
    EXPECT_EQ(sorted.takesEncoded(), columns.empty());
    sorted.take(list, sorted.takesEncoded() ? std::span(texts) : std::span<const std::string_view>());
    sorted.end();
    StringSink out;
    JSONListWriter w(out);
    ASSERT_TRUE(sorted.inOrder([&](std::string_view element) { w.add(element); }));
    ASSERT_FALSE(w.finish().failed());
    EXPECT_EQ(out.data, want + "\n") << columns;
  }
}

// What a sorted sink gives, made as it is read, is what ordering the whole
// list at once gives: in the table and the JSON forms, with threads or without.
TEST(SortedSink, OrdersThePiecesAsTheWholeListIsOrdered) {
  const Batches batches({3, 0, 7, 1, 5, 2, 4, 6, 0, 9});
  struct Case {
    std::string columns, sortBy, filter;
  };
  for (const Case& c : std::vector<Case>{{"", "name", ""},
                                         {"", "-name", ""},
                                         {"", "tier", ""},
                                         {"", "-status", ""},
                                         {"tier,id", "-tier", ""},
                                         {"", "name", "status!=stopped"},
                                         {"", "id", "id=ws-none"}}) {
    ShapeFlags flags;
    flags.columns = c.columns;
    flags.sortBy = c.sortBy;
    if (!c.filter.empty()) flags.filters.push_back(c.filter);
    Result<ListShape> shape = shapeOf(flags, recordKeys<Workspace>);
    ASSERT_TRUE(shape);
    const std::vector<uint32_t> order = shapedOrder<Workspace>(*shape, batches.all);

    StringSink json;
    text::JsonWriter jw(json);
    jw.beginArray();
    for (uint32_t i : order) {
      if (shape->columns.empty()) {
        client::encode(jw, batches.all[i]);
      } else {
        client::encodeFields(jw, batches.all[i], shape->columns);
      }
    }
    jw.endArray();
    ASSERT_FALSE(jw.finish().failed());
    StringSink table;
    text::TableWriter tw(table);
    tw.header("ID\tNAME\n");
    for (uint32_t i : order) Cells()(tw, batches.all[i]);
    ASSERT_FALSE(tw.flush().failed());

    for (bool threads : {true, false}) {
      SCOPED_TRACE(flags.sortBy + (threads ? " on threads" : " on one thread"));
      SortedSink<Workspace, JSONPieces<Workspace>> toJSON(*shape, threads, shape->columns);
      batches.feed(toJSON);
      StringSink out;
      JSONListWriter list(out);
      ASSERT_TRUE(toJSON.inOrder([&](std::string_view element) { list.add(element); }));
      ASSERT_FALSE(list.finish().failed());
      EXPECT_EQ(out.data, json.data + "\n");

      Cells cells;
      StringSink text;
      SortedSink<Workspace, RowPieces<Workspace, Cells>> toTable(*shape, threads, text, cells);
      batches.feed(toTable);
      StringSink laidOut;
      text::TableWriter rows(laidOut);
      rows.header("ID\tNAME\n");
      Result<size_t> count = toTable.inOrder([&](const text::MeasuredLines& row) { rows.addMeasured(row); });
      ASSERT_TRUE(count);
      EXPECT_EQ(*count, order.size());
      ASSERT_FALSE(rows.flush().failed());
      EXPECT_EQ(laidOut.data, table.data);
    }
  }
}

}  // namespace
}  // namespace tarn::cmd
