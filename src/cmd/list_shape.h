#pragma once
// Lists shaped by the user, in the table and the JSON forms alike:
// --columns KEY,... picks and orders the members (the record's JSON keys; the
// JSON form keeps those members alone), --sort-by KEY orders the elements
// (stable; numbers by value; -KEY descending), --filter KEY=VALUE or
// KEY!=VALUE keeps those whose member's text is, or is not, VALUE exactly
// (repeatable; all must hold), and --no-headers leaves the table's header out.

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "client/element_sink.h"
#include "client/fields.h"
#include "cmd/look.h"
#include "text/table.h"
#include "util/error.h"

namespace tarn::cmd {

// The options as parsed.
struct ShapeFlags {
  std::string columns;
  std::string sortBy;
  std::vector<std::string> filters;
  std::string filterWord;  // the last --filter, where the parser puts it
  bool noHeaders = false;
  bool given() const { return !columns.empty() || !sortBy.empty() || !filters.empty() || noHeaders; }
};

// Adds --columns, --sort-by, --filter and --no-headers to `cmd`, whose list
// holds records with members named `keys` (which completion offers).
void addShapeOptions(cli::Command& cmd, ShapeFlags& flags, std::span<const std::string_view> keys);

// The options resolved against the record's keys: places in its field table.
struct ListShape {
  struct Filter {
    size_t field;
    std::string value;
    bool equal;  // KEY=VALUE; false for KEY!=VALUE
  };
  std::vector<size_t> columns;  // empty: the command's own table, and the whole record
  std::vector<Filter> filters;
  std::optional<size_t> sortBy;
  bool descending = false;
  bool noHeaders = false;
};

// A --watch shows the command's own table: shaping it is refused, as
// options that mean nothing together are (exit status 2).
Status refuseShapedWatch(bool watch, const ShapeFlags& flags, std::string_view failing);

// The flags as a shape for a record of `keys`; a name that is none of them
// fails, naming them all, and so does a filter without "=".
Result<ListShape> shapeOf(const ShapeFlags& flags, std::span<const std::string_view> keys);

// The table header of the shape's columns: each key in upper case, "_" as a
// space ("CREATED AT").
std::string columnHeader(const ListShape& shape, std::span<const std::string_view> keys);

// How --sort-by orders a member's values: numbers (and texts that are decimal
// numbers) by value, before all other texts, which go in byte order.
struct SortKey {
  bool number = false;
  double first = 0;
  double second = 0;
  std::string_view text;
  // The eight bytes of `text` after the prefix all texts share, the first
  // highest (see prefixWords): most texts differ there, so that a comparison
  // seldom reads them.
  uint64_t word = 0;
  uint32_t place = 0;  // of the element in its list
};
bool sortsBefore(const SortKey& a, const SortKey& b);
// Sets the `word` of the text keys.
void prefixWords(std::span<SortKey> keys);
SortKey sortKeyOf(std::string_view v);
SortKey sortKeyOf(int64_t v);
SortKey sortKeyOf(double v);
SortKey sortKeyOf(const std::optional<client::Canvas>& v);

// A member's text as a cell shows it and a filter compares it: text as it is,
// numbers as JSON writes them, a canvas as "(x, y)" as inspect shows it, none
// as "". `scratch` holds a text made for it.
std::string_view cellText(std::string_view v, std::string& scratch);
std::string_view cellText(int64_t v, std::string& scratch);
std::string_view cellText(double v, std::string& scratch);
std::string_view cellText(const std::optional<client::Canvas>& v, std::string& scratch);

// What shaping asks of each member of R, in field order.
template <class R>
struct FieldOps {
  std::string_view key;
  std::string_view (*text)(const R&, std::string& scratch);
  SortKey (*sortKey)(const R&);
};

template <class R, size_t I>
constexpr FieldOps<R> fieldOpsAt() {
  return {client::Described<R>::fields[I].key,
          [](const R& r, std::string& scratch) {
            constexpr auto& f = client::Described<R>::fields[I];
            return cellText(r.*std::get<f.member.index()>(f.member), scratch);
          },
          [](const R& r) {
            constexpr auto& f = client::Described<R>::fields[I];
            return sortKeyOf(r.*std::get<f.member.index()>(f.member));
          }};
}

template <class R>
inline constexpr auto fieldOps = []<size_t... I>(std::index_sequence<I...>) {
  return std::array{fieldOpsAt<R, I>()...};
}
(std::make_index_sequence<std::size(client::Described<R>::fields)>());

template <class R>
inline constexpr auto recordKeys = []<size_t... I>(std::index_sequence<I...>) {
  return std::array{client::Described<R>::fields[I].key...};
}
(std::make_index_sequence<std::size(client::Described<R>::fields)>());

// Whether every filter of the shape holds for `r`.
template <class R>
bool keeps(const ListShape& shape, const R& r) {
  std::string scratch;
  for (const ListShape::Filter& f : shape.filters) {
    if ((fieldOps<R>[f.field].text(r, scratch) == f.value) != f.equal) return false;
  }
  return true;
}

// One table line of the shape's columns for `r`; a status in its tone.
template <class R>
void columnCells(text::TableWriter& w, const ListShape& shape, const R& r) {
  std::string scratch;
  for (size_t i = 0; i < shape.columns.size(); ++i) {
    if (i > 0) w.write("\t");
    const FieldOps<R>& ops = fieldOps<R>[shape.columns[i]];
    std::string_view text = ops.text(r, scratch);
    w.cell(text, ops.key == "status" ? statusTone(text) : text::Tone::plain);
  }
  w.write("\n");
}

// The places in `items` of the elements the filters keep, in the shape's order.
template <class R>
std::vector<uint32_t> shapedOrder(const ListShape& shape, std::span<const R> items) {
  std::vector<uint32_t> order;
  order.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    if (keeps(shape, items[i])) order.push_back(static_cast<uint32_t>(i));
  }
  if (!shape.sortBy) return order;
  // Keys beside their places, sorted together: comparisons read neighbours.
  const FieldOps<R>& ops = fieldOps<R>[*shape.sortBy];
  std::vector<SortKey> keys;
  keys.reserve(order.size());
  for (uint32_t i : order) keys.push_back(ops.sortKey(items[i]));
  prefixWords(keys);
  for (size_t k = 0; k < keys.size(); ++k) keys[k].place = order[k];
  std::stable_sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) {
    return shape.descending ? sortsBefore(b, a) : sortsBefore(a, b);
  });
  for (size_t k = 0; k < keys.size(); ++k) order[k] = keys[k].place;
  return order;
}

// Hands the elements of `items` at `order` to `sink` in batches, as a list
// reader would, and ends it.
template <class R>
void passInOrder(std::span<const R> items, std::span<const uint32_t> order, client::ElementSink<R>& sink) {
  // Large enough that the sink's threads each take a good share at once.
  constexpr size_t batch = 4096;
  std::vector<R> batches[client::ElementSink<R>::held + 1];
  for (size_t at = 0, n = 0; at < order.size(); at += batch, ++n) {
    std::vector<R>& b = batches[n % std::size(batches)];
    b.clear();
    for (size_t i = at; i < std::min(at + batch, order.size()); ++i) b.push_back(items[order[i]]);
    sink.take(b, {});
  }
  sink.end();
}

// In front of the sink of a list that is not sorted: lets the elements the
// filters keep through, as they come. Every batch goes on, even one of none,
// so that the next sink's count of batches is the list reader's, and what
// goes on stays as long as the batch it came from.
template <class R>
class FilteredSink final : public client::ElementSink<R> {
 public:
  FilteredSink(const ListShape& shape, client::ElementSink<R>& next) : shape_(shape), next_(next) {}
  void expect(size_t bodyBytes) override { next_.expect(bodyBytes); }
  // A record's own text serves as long as it is the whole record.
  bool takesEncoded() const override { return next_.takesEncoded() && shape_.columns.empty(); }
  void take(std::span<const R> elements, std::span<const std::string_view> encoded) override {
    Batch& b = batches_[passed_++ % std::size(batches_)];
    b.elements.clear();
    b.encoded.clear();
    for (size_t i = 0; i < elements.size(); ++i) {
      if (!keeps(shape_, elements[i])) continue;
      b.elements.push_back(elements[i]);
      if (!encoded.empty()) b.encoded.push_back(encoded[i]);
    }
    next_.take(b.elements, b.encoded);
  }
  void end() override { next_.end(); }

 private:
  const ListShape& shape_;
  client::ElementSink<R>& next_;
  struct Batch {
    std::vector<R> elements;
    std::vector<std::string_view> encoded;
  };
  // One more than the next sink may hold, so that the one filled is none of those.
  Batch batches_[client::ElementSink<R>::held + 1];
  size_t passed_ = 0;
};

}  // namespace tarn::cmd
