#pragma once
// Pieces the command actions share.

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/encode.h"
#include "client/fields.h"
#include "client/platform.h"
#include "cmd/context.h"
#include "cmd/jq_output.h"
#include "cmd/look.h"
#include "text/json_writer.h"
#include "text/output.h"
#include "text/table.h"
#include "util/sink.h"
#include "util/worker.h"

namespace tarn::cmd {

// Writes a line the command reports whatever the output format. A failure to
// write it fails the run all the same: the run's output is a CheckedSink.
void say(const RunContext& ctx, std::string_view line);

// Text from the platform inside a line for `say`: escaped when the output is a
// terminal (see text/terminal.h), tabs and newlines too unless `keepLines`
// (prose, such as an agent's answer).
std::string shown(const RunContext& ctx, std::string_view platformText, bool keepLines = false);

// A cell of a table line, in a tone when the output takes colour.
struct Cell {
  Cell(std::string_view t, text::Tone tn = text::Tone::plain) : text(t), tone(tn) {}
  Cell(const std::string& t) : text(t) {}
  Cell(const char* t) : text(t) {}
  std::string_view text;
  text::Tone tone = text::Tone::plain;
};

// A status cell, in the tone of its meaning (see `statusTone`).
Cell statusCell(std::string_view status);

// A failure as standard error shows it: on a terminal with its control
// characters escaped and the platform's text cut short.
std::string failureText(const Error& e, bool terminal);

// One table line: the cells joined by tabs, then a newline.
void row(text::TableWriter& w, std::initializer_list<Cell> cells);

// Workspaces counted by their status text exactly as received; std::map keeps
// the keys in byte order, the order the JSON documents list them in. The keys
// point into the records counted.
using Counts = std::map<std::string_view, int64_t>;
Counts countByStatus(const client::List<client::Workspace>& workspaces);
template <class W>
void encodeCounts(W& w, const Counts& counts) {
  w.beginObject();
  for (const auto& [key, n] : counts) {
    w.key(key);
    w.integer(n);
  }
  w.endObject();
}

// The JSON form of a record or list, on the run's output (or through --jq).
template <class T>
Status printJSONOf(const RunContext& ctx, const T& value) {
  return printDocument(ctx, [&](auto& w) { client::encode(w, value); });
}
// A list goes through a --jq program that takes it apart one element at a
// time, so that only one element is held as the program's input at once.
template <class T>
Status printJSONOf(const RunContext& ctx, const client::List<T>& list) {
  if (ctx.jq && ctx.jq->takesElementsApart() && !list.absent)
    return ctx.jq->runEach(
        list.items.size(), [&](size_t i, text::JqInput& in) { client::encode(in, list.items[i]); }, ctx.out);
  return printDocument(ctx, [&](auto& w) { client::encode(w, list); });
}

// One row of a key/value listing, by the kind of the member.
void listRow(text::TableWriter& w, std::string_view label, std::string_view value);
void listRow(text::TableWriter& w, std::string_view label, int64_t value);
// "(x, y)", rounded to whole numbers; no row without a canvas.
void listRow(text::TableWriter& w, std::string_view label, const std::optional<client::Canvas>& value);

// The key/value listing of `inspect` and `health`: the fields of the record's
// table that have a row, in the order of their rows.
template <class R>
Status printFields(const RunContext& ctx, const R& record) {
  text::TableWriter w(ctx.out);
  for (int row = 1;; ++row) {
    bool listed = false;
    client::forEachField<R>([&](const auto& field, auto member) {
      if (field.row != row) return;
      if constexpr (std::is_same_v<decltype(record.*member), const std::string_view&>) {
        if (field.key == "status") {
          text::kv(w, field.label, record.*member, statusTone(record.*member));
          listed = true;
          return;
        }
      }
      listRow(w, field.label, record.*member);
      listed = true;
    });
    if (!listed) break;
  }
  return w.flush();
}

// A list's JSON form made from its elements as they arrive (see
// client::ElementSink) and held until the list has been read whole: a list
// that fails writes nothing, and its records are never all kept at once. The
// batches are encoded on threads of their own, one per batch it may hold, in
// turn, while the next ones are read. An element whose text came with it is
// copied as it stands.
template <class R>
class HeldJSONList final : public client::ElementSink<R> {
 public:
  bool takesEncoded() const override { return true; }
  void take(std::span<const R> elements, std::span<const std::string_view> encoded) override {
    Lane& lane = lanes_[taken_++ % laneCount];
    lane.encoder.post([&lane, elements, encoded] {
      // A batch is written as an array of its own, flushed so that the lane's
      // sink holds all of it; its brackets are left out when batches are joined.
      const size_t begin = lane.held.size();
      lane.w.beginArray();
      for (size_t i = 0; i < elements.size(); ++i) {
        if (!encoded.empty() && !encoded[i].empty()) {
          lane.w.raw(encoded[i]);
        } else {
          client::encode(lane.w, elements[i]);
        }
      }
      lane.w.endArray();
      if (Status failed = lane.w.finish(); failed && !lane.failure) lane.failure = std::move(failed);
      lane.batches.push_back({begin + 1, lane.held.size() - 1});
    });
  }
  // The JSON of a list takes about the bytes of its body, shared among the
  // lanes. Nine tenths of a lane's share are held in large pages.
  void expect(size_t bodyBytes) override {
    for (Lane& lane : lanes_) lane.held.expect(bodyBytes / laneCount / 10 * 9);
  }
  void end() override {
    for (Lane& lane : lanes_) lane.encoder.wait();
  }
  // Writes the list and a newline to `out`, as printJSON writes a list.
  Status print(Sink& out, bool absent) {
    for (Lane& lane : lanes_) {
      lane.encoder.finish();
      if (lane.failure) return std::move(lane.failure);
    }
    if (absent) return out.write("null\n");
    if (Status failed = out.write("[")) return failed;
    for (size_t i = 0; i < taken_; ++i) {
      const Lane& lane = lanes_[i % laneCount];
      if (i > 0)
        if (Status failed = out.write(",")) return failed;
      auto [begin, end] = lane.batches[i / laneCount];
      if (Status failed = lane.held.passOn(out, begin, end)) return failed;
    }
    return out.write("]\n");
  }

 private:
  struct Lane {
    HeldSink held;
    text::JsonWriter w{held};
    std::vector<std::pair<size_t, size_t>> batches;  // where each of its batches lies in `held`
    Status failure;
    Worker encoder;  // last, so that it has stopped before the rest goes
  };
  // One per batch the sink may hold.
  static constexpr size_t laneCount = client::ElementSink<R>::held;
  Lane lanes_[laneCount];
  size_t taken_ = 0;
};

// A list's table made from its elements as they arrive (see
// client::ElementSink) while the next ones are read: each row's text is held,
// the records are not. The rows of the batches are written on threads of
// their own, one per batch it may hold, in turn, and laid out in order on
// another.
template <class R, class Cells>
class HeldTable final : public client::ElementSink<R> {
 public:
  HeldTable(Sink& out, std::string_view header, Cells& cells)
      : w_(out), cells_(cells), lanes_{Lane{out}, Lane{out}, Lane{out}} {
    w_.header(header);
  }
  void take(std::span<const R> elements, std::span<const std::string_view>) override {
    rows_ += elements.size();
    // The lane's batch before this one is done once it has waited, and goes
    // to be laid out while the lane writes this one.
    Lane& lane = lanes_[taken_++ % laneCount];
    layOut(lane);
    lane.rows.post([this, &lane, elements] {
      for (const R& element : elements) cells_(lane.w, element);
    });
  }
  // A record of the list tables takes a few hundred bytes of body and makes
  // a few cells: a cell per sixteen bytes is room enough.
  void expect(size_t bodyBytes) override { w_.expect(bodyBytes / 16); }
  void end() override {
    // The list reader calls this as it goes, so nothing may be thrown from
    // here: what the threads failed with waits for flush.
    try {
      // The last batches, in the order they came.
      for (size_t i = std::min(taken_, laneCount); i > 0; --i) layOut(lanes_[(taken_ - i) % laneCount]);
    } catch (...) {
      failure_ = std::current_exception();
    }
  }
  size_t rows() const { return rows_; }
  Status flush() {
    if (failure_) std::rethrow_exception(failure_);
    for (Lane& lane : lanes_) lane.rows.finish();
    layout_.finish();
    return w_.flush();
  }

 private:
  struct Lane {
    explicit Lane(Sink& out) : w(out) {}
    text::TableWriter w;  // only ever written to, its lines taken
    Worker rows;          // last, so that it has stopped before the rest goes
  };
  // Hands what `lane` wrote over to be laid out, once it is done writing.
  void layOut(Lane& lane) {
    lane.rows.wait();
    std::string lines = lane.w.take();
    if (lines.empty()) return;
    layout_.post([this, lines = std::move(lines)]() mutable { w_.add(std::move(lines)); });
  }

  text::TableWriter w_;
  Cells& cells_;
  size_t rows_ = 0;
  size_t taken_ = 0;
  std::exception_ptr failure_;
  // One per batch the sink may hold.
  static constexpr size_t laneCount = client::ElementSink<R>::held;
  Lane lanes_[laneCount];
  Worker layout_;  // last, so that it has stopped before the table goes
};

// The frame of the list commands. `fetch(sink)` gets the list, handing its
// elements to `sink` when that is not null; its failure is prefixed with
// `failing`. The JSON form when the output format or --jq asks for it (an
// empty list included): written as the list arrives when it goes out as it is
// (no --jq program, no layout for a terminal). Else `emptyLine` for an empty
// list, else a table of `header` and one row per item, written by
// `cells(w, item)`.
template <class R, class Fetch, class Cells>
Status printList(const RunContext& ctx, std::string_view failing, Fetch&& fetch, std::string_view emptyLine,
                 std::string_view header, Cells&& cells) {
  auto fetched = [&](client::ElementSink<R>* sink) -> Result<client::List<R>> {
    Result<client::List<R>> list = fetch(sink);
    if (!list) return wrap(failing, std::move(list).error());
    return list;
  };
  return printAnswer(
      ctx,
      [&]() -> Status {
        if (!ctx.jq && !text::laysOutJSON(ctx.out)) {
          HeldJSONList<R> held;
          Result<client::List<R>> list = fetched(&held);
          if (!list) return std::move(list).error();
          return held.print(ctx.out, list->absent);
        }
        Result<client::List<R>> list = fetched(nullptr);
        if (!list) return std::move(list).error();
        return printJSONOf(ctx, *list);
      },
      [&]() -> Status {
        HeldTable<R, Cells> table(ctx.out, header, cells);
        Result<client::List<R>> list = fetched(&table);
        if (!list) return std::move(list).error();
        if (table.rows() == 0) {
          say(ctx, emptyLine);
          return {};
        }
        return table.flush();
      });
}

}  // namespace tarn::cmd
