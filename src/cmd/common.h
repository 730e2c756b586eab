#pragma once
// Pieces the command actions share.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

#include "client/encode.h"
#include "client/fields.h"
#include "client/platform.h"
#include "cmd/context.h"
#include "cmd/jq_output.h"
#include "cmd/list_shape.h"
#include "cmd/list_sinks.h"
#include "cmd/look.h"
#include "text/json_writer.h"
#include "text/output.h"
#include "text/table.h"
#include "util/sink.h"

namespace tarn::cmd {

// Writes a line the command reports whatever the output format. A failure to
// write it fails the run all the same: the run's output is a CheckedSink.
void say(const RunContext& ctx, std::string_view line);

// Writes one warning line ("warning: ...", no line end) to standard error, in
// its tone, escaped on a terminal: it may name a value a file gave.
void warn(const RunContext& ctx, std::string_view warning);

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

// A JSON object of text members in the order given, on the run's output (or
// through --jq): the record of a command that changed something.
using TextMember = std::pair<std::string_view, std::string_view>;
Status printTextObject(const RunContext& ctx, std::initializer_list<TextMember> members);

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

// A member's value as a key/value listing shows it, by its kind; empty for no
// value. A canvas is "(x, y)", rounded to whole numbers.
inline std::string_view valueText(std::string_view value) { return value; }
inline std::string valueText(int64_t value) { return std::to_string(value); }
std::string valueText(const std::optional<client::Canvas>& value);

// `row(label, value, isStatus)` for each field of the record's table that has a
// row in the key/value listing of `inspect` and `health`, in the order of the rows.
template <class R, class Row>
void forEachListed(const R& record, Row&& row) {
  for (int at = 1;; ++at) {
    bool listed = false;
    client::forEachField<R>([&](const auto& field, auto member) {
      if (field.row != at) return;
      row(field.label, valueText(record.*member), field.key == "status");
      listed = true;
    });
    if (!listed) break;
  }
}

// The key/value listing of `inspect` and `health`.
template <class R>
Status printFields(const RunContext& ctx, const R& record) {
  text::TableWriter w(ctx.out);
  forEachListed(record, [&](std::string_view label, std::string_view value, bool status) {
    text::kv(w, label, value, status ? statusTone(value) : text::Tone::plain);
  });
  return w.flush();
}

// A list as the user shaped it (see list_shape.h), in the forms of `printList`.
// An option that names no member fails before anything is asked, as an
// option does (exit status 2).
template <class R, class Fetched, class Cells>
Status printShapedList(const RunContext& ctx, std::string_view failing, Fetched& fetched,
                       std::string_view emptyLine, std::string_view header, Cells& cells,
                       const ShapeFlags& flags) {
  Result<ListShape> shaped = shapeOf(flags, recordKeys<R>);
  if (!shaped) return Error(std::string(failing) + shaped.error().message()).withCode(2);
  const ListShape& shape = *shaped;
  const bool threads = ctx.session.listThreads;
  // Sorted, each element is made into its row or its JSON as it is read, and
  // the pieces are joined in order once the list has been read; else the
  // elements the filters keep go on as they are read.
  auto table = [&](auto& rowCells) -> Status {
    std::string head = shape.noHeaders         ? ""
                       : shape.columns.empty() ? std::string(header)
                                               : columnHeader(shape, recordKeys<R>);
    using RowCells = std::remove_reference_t<decltype(rowCells)>;
    if (shape.sortBy) {
      SortedSink<R, RowPieces<R, RowCells>> sorted(shape, threads, ctx.out, rowCells);
      Result<client::List<R>> list = fetched(&sorted);
      if (!list) return std::move(list).error();
      text::TableWriter w(ctx.out);
      w.header(head);
      w.expect(0, sorted.size() + 1);
      Result<size_t> rows = sorted.inOrder([&](const text::MeasuredLines& row) { w.addMeasured(row); });
      if (!rows) return std::move(rows).error();
      if (*rows == 0) {
        say(ctx, emptyLine);
        return {};
      }
      return w.flush();
    }
    HeldTable<R, RowCells> held(ctx.out, head, rowCells, threads);
    FilteredSink<R> filtered(shape, held);
    Result<client::List<R>> list = fetched(&filtered);
    if (!list) return std::move(list).error();
    if (held.rows() == 0) {
      say(ctx, emptyLine);
      return {};
    }
    return held.flush();
  };
  return printAnswer(
      ctx,
      [&]() -> Status {
        if (!ctx.jq && !text::laysOutJSON(ctx.out)) {
          if (shape.sortBy) {
            SortedSink<R, JSONPieces<R>> sorted(shape, threads, shape.columns);
            Result<client::List<R>> list = fetched(&sorted);
            if (!list) return std::move(list).error();
            if (list->absent) return ctx.out.write("null\n");
            JSONListWriter w(ctx.out);
            Result<size_t> elements = sorted.inOrder([&](std::string_view element) { w.add(element); });
            if (!elements) return std::move(elements).error();
            return w.finish();
          }
          HeldJSONList<R> held(threads, shape.columns);
          FilteredSink<R> filtered(shape, held);
          Result<client::List<R>> list = fetched(&filtered);
          if (!list) return std::move(list).error();
          return held.print(ctx.out, list->absent);
        }
        Result<client::List<R>> list = fetched(nullptr);
        if (!list) return std::move(list).error();
        const std::vector<uint32_t> order = shapedOrder<R>(shape, list->items);
        return printDocument(ctx, [&](auto& w) {
          if (list->absent) return w.null();
          w.beginArray();
          for (uint32_t i : order) {
            if (shape.columns.empty()) {
              client::encode(w, list->items[i]);
            } else {
              client::encodeFields(w, list->items[i], shape.columns);
            }
          }
          w.endArray();
        });
      },
      [&]() -> Status {
        if (shape.columns.empty()) return table(cells);
        auto picked = [&](text::TableWriter& w, const R& r) { columnCells(w, shape, r); };
        return table(picked);
      });
}

// The frame of the list commands. `fetch(sink)` gets the list, handing its
// elements to `sink` when that is not null; its failure is prefixed with
// `failing`. The JSON form when the output format or --jq asks for it (an
// empty list included): written as the list arrives when it goes out as it is
// (no --jq program, no layout for a terminal). Else `emptyLine` for an empty
// list, else a table of `header` and one row per item, written by
// `cells(w, item)`. Shaped by the user when `shape` was given.
template <class R, class Fetch, class Cells>
Status printList(const RunContext& ctx, std::string_view failing, Fetch&& fetch, std::string_view emptyLine,
                 std::string_view header, Cells&& cells, const ShapeFlags& shape) {
  auto fetched = [&](client::ElementSink<R>* sink) -> Result<client::List<R>> {
    Result<client::List<R>> list = fetch(sink);
    if (!list) return wrap(failing, std::move(list).error());
    return list;
  };
  if (shape.given()) return printShapedList<R>(ctx, failing, fetched, emptyLine, header, cells, shape);
  return printAnswer(
      ctx,
      [&]() -> Status {
        if (!ctx.jq && !text::laysOutJSON(ctx.out)) {
          HeldJSONList<R> held(ctx.session.listThreads);
          Result<client::List<R>> list = fetched(&held);
          if (!list) return std::move(list).error();
          return held.print(ctx.out, list->absent);
        }
        Result<client::List<R>> list = fetched(nullptr);
        if (!list) return std::move(list).error();
        return printJSONOf(ctx, *list);
      },
      [&]() -> Status {
        HeldTable<R, Cells> table(ctx.out, header, cells, ctx.session.listThreads);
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
