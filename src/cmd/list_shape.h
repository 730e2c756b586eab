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
#include "client/encode.h"
#include "client/fields.h"
#include "cmd/list_sinks.h"
#include "cmd/look.h"
#include "text/json_writer.h"
#include "text/table.h"
#include "util/error.h"
#include "util/room.h"
#include "util/sink.h"
#include "util/worker.h"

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
  // highest (see setWords): most texts differ there, so that a comparison
  // seldom reads them.
  uint64_t word = 0;
  // Whether `word` (with `first` for a number) is all there is to the key, so
  // that keys that agree there are equal.
  bool whole = false;
};
bool sortsBefore(const SortKey& a, const SortKey& b);
// The length of the prefix the texts of the text keys share (SIZE_MAX for
// none), the first of them (or null), and the `word` of each past `shared`.
size_t sharedPrefix(std::span<const SortKey> keys);
const SortKey* firstText(std::span<const SortKey> keys);
void setWords(std::span<SortKey> keys, size_t shared);
SortKey sortKeyOf(std::string_view v);
SortKey sortKeyOf(int64_t v);
SortKey sortKeyOf(double v);
SortKey sortKeyOf(const std::optional<client::Canvas>& v);

// A key as the sort compares it: its rank (numbers, texts) and word, turned
// over when descending, so that one comparison of the two decides almost
// always; only equal ones look at their keys, and then at their places in
// the list, so that equal keys keep the order they came in.
struct SortEntry {
  uint64_t word;
  uint32_t place;  // of the element in its list
  // Of its key among its sorter's, and what it holds for it: a sorter's keys
  // alone take more memory than there is long before they number 2^30.
  uint32_t piece : 30;
  uint32_t whole : 1;  // as its key's
  uint32_t texts : 1;  // its rank
};
SortEntry sortEntryOf(const SortKey& key, bool descending, uint32_t place, uint32_t piece);
// Whether key `a` goes before key `b` in the order asked for.
inline bool keyBefore(const SortKey& a, const SortKey& b, bool descending) {
  return descending ? sortsBefore(b, a) : sortsBefore(a, b);
}
// Whether the element of `a` (whose key is `ka`) goes before that of `b`.
inline bool goesBefore(const SortEntry& a, const SortKey& ka, const SortEntry& b, const SortKey& kb,
                       bool descending) {
  if (a.texts != b.texts) return a.texts < b.texts;
  if (a.word != b.word) return a.word < b.word;
  if (!(a.whole && b.whole)) {
    if (keyBefore(ka, kb, descending)) return true;
    if (keyBefore(kb, ka, descending)) return false;
  }
  return a.place < b.place;
}
// Sorts `entries`, whose pieces are places in `keys`, and which come in the
// order of their places.
void sortEntries(std::span<SortEntry> entries, std::span<const SortKey> keys, bool descending);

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
  const FieldOps<R>& ops = fieldOps<R>[*shape.sortBy];
  std::vector<SortKey> keys;
  keys.reserve(order.size());
  for (uint32_t i : order) keys.push_back(ops.sortKey(items[i]));
  setWords(keys, sharedPrefix(keys));
  std::vector<SortEntry> entries;
  entries.reserve(keys.size());
  for (size_t k = 0; k < keys.size(); ++k)
    entries.push_back(sortEntryOf(keys[k], shape.descending, order[k], static_cast<uint32_t>(k)));
  sortEntries(entries, keys, shape.descending);
  for (size_t k = 0; k < entries.size(); ++k) order[k] = entries[k].place;
  return order;
}

// Asks for the memory `bytes` lie in, to be read soon.
template <class Bytes>
void fetchAhead(const Bytes& bytes) {
  const auto* begin = reinterpret_cast<const char*>(bytes.data());
  const char* end = begin + bytes.size() * sizeof(*bytes.data());
  for (const char* p = begin; p < end; p += 64) __builtin_prefetch(p);
}

// The elements of a list body of `bodyBytes` are most likely fewer than this:
// the records of the lists take a few hundred bytes each.
constexpr size_t elementsIn(size_t bodyBytes) { return bodyBytes / 128; }

// The pieces of a table: each element's row, measured as it is written (see
// text::TableWriter::measure), in `piece(i)` once its batch is done.
template <class R, class Cells>
class RowPieces {
 public:
  using Piece = text::MeasuredLines;
  RowPieces(Sink& out, Cells& cells) : w_(out), cells_(cells) {}
  bool takesEncoded() const { return false; }
  // A row takes about a third of its record's bytes in the body, and a mark
  // per cell.
  void expect(size_t bodyBytes) {
    w_.expectText(bodyBytes / 3);
    makeRoom(ends_, elementsIn(bodyBytes));
    makeRoom(marks_, bodyBytes / 16);
  }
  void add(const R& r, std::string_view) {
    const size_t from = w_.size();
    cells_(w_, r);
    w_.measure(w_.held().substr(from), marks_);
    ends_.push_back({w_.size(), marks_.size()});
  }
  Status finish() { return {}; }
  // Asks for what `piece(i)` will read.
  void prefetch(size_t i) const {
    const Piece row = piece(i);
    fetchAhead(row.text);
    fetchAhead(row.marks);
  }
  Piece piece(size_t i) const {
    const End begin = i == 0 ? End{} : ends_[i - 1];
    return {w_.held().substr(begin.text, ends_[i].text - begin.text),
            std::span(marks_).subspan(begin.marks, ends_[i].marks - begin.marks)};
  }

 private:
  struct End {
    size_t text = 0;
    size_t marks = 0;
  };
  std::vector<uint32_t> marks_;
  std::vector<End> ends_;  // where each row ends in the text and the marks
  text::TableWriter w_;    // only ever written to: it holds the rows
  Cells& cells_;
};

// The pieces of a JSON list: each element's JSON, of the members at `fields`
// (see client::encodeFields), or when that is empty the whole record, whose
// text is copied as it stands when it came with it.
template <class R>
class JSONPieces {
 public:
  using Piece = std::string_view;
  explicit JSONPieces(std::span<const size_t> fields) : fields_(fields) {}
  bool takesEncoded() const { return fields_.empty(); }
  // A record's JSON takes about its bytes in the body.
  void expect(size_t bodyBytes) {
    text_.expect(bodyBytes);
    makeRoom(ends_, elementsIn(bodyBytes));
  }
  void add(const R& r, std::string_view encoded) {
    if (!encoded.empty()) {
      (void)text_.write(encoded);
    } else {
      if (fields_.empty()) {
        client::encode(w_, r);
      } else {
        client::encodeFields(w_, r, fields_);
      }
      // Each element's text whole before the next one's begins.
      (void)w_.finish();
    }
    ends_.push_back(text_.text().size());
  }
  Status finish() { return w_.finish(); }
  void prefetch(size_t i) const { fetchAhead(piece(i)); }
  Piece piece(size_t i) const {
    const size_t begin = i == 0 ? 0 : ends_[i - 1];
    return text_.text().substr(begin, ends_[i] - begin);
  }

 private:
  std::span<const size_t> fields_;
  HugeTextSink text_;
  std::vector<size_t> ends_;  // where each element ends in the text
  text::JsonWriter w_{text_};
};

// A sorted list made from its elements as they are read (see
// client::ElementSink): each element the filters keep is made into its piece
// of the output at once, beside its sort key, on threads of their own, one
// per batch it may hold, in turn, while the next ones are read; without
// `threads`, as they are taken. Read whole, the keys are sorted and the
// pieces taken in their order: only the output's text and the keys are ever
// held, never the records.
template <class R, class Pieces>
class SortedSink final : public client::ElementSink<R> {
 public:
  // `args` make each lane's Pieces.
  template <class... Args>
  SortedSink(const ListShape& shape, bool threads, Args&... args)
      : shape_(shape), lanes_(lanes::make<R, Lane>(threads, args...)) {}
  bool takesEncoded() const override { return lanes_[0].pieces.takesEncoded(); }
  void take(std::span<const R> elements, std::span<const std::string_view> encoded) override {
    Lane& lane = lanes_[taken_++ % laneCount];
    const auto first = static_cast<uint32_t>(elements_);
    elements_ += elements.size();
    lane.worker.post([this, &lane, elements, encoded, first] {
      const FieldOps<R>& ops = fieldOps<R>[*shape_.sortBy];
      for (size_t i = 0; i < elements.size(); ++i) {
        const R& r = elements[i];
        if (!keeps(shape_, r)) continue;
        lane.pieces.add(r, encoded.empty() ? std::string_view() : encoded[i]);
        // The key's text outlives the record in the lane's own.
        SortKey key = ops.sortKey(r);
        lane.keyText += key.text;
        key.text = {};
        lane.keys.push_back(key);
        lane.keyEnds.push_back(lane.keyText.size());
        lane.places.push_back(first + static_cast<uint32_t>(i));
      }
    });
  }
  // Each lane makes about its share of the list's text and keys.
  void expect(size_t bodyBytes) override {
    for (Lane& lane : lanes_) {
      const size_t share = bodyBytes / laneCount;
      lane.pieces.expect(share);
      makeRoom(lane.keys, elementsIn(share));
      makeRoom(lane.keyEnds, elementsIn(share));
      makeRoom(lane.places, elementsIn(share));
      makeRoom(lane.keyText, share / 16);
    }
  }
  void end() override {
    for (Lane& lane : lanes_) lane.worker.wait();
  }
  // How many elements were kept, once the list has ended (see end).
  size_t size() const {
    size_t count = 0;
    for (const Lane& lane : lanes_) count += lane.keys.size();
    return count;
  }
  // Calls `each(piece)` for the pieces of the elements kept, in the shape's
  // order, and returns how many there were. Each lane sorts its own keys, on
  // its thread, and the lanes' orders are merged.
  template <class Each>
  Result<size_t> inOrder(Each&& each) {
    for (Lane& lane : lanes_) {
      lane.worker.finish();
      if (Status failed = lane.pieces.finish(); failed.failed()) return *std::move(failed);
    }
    for (Lane& lane : lanes_) {
      lane.worker.post([&lane] {
        for (size_t i = 0; i < lane.keys.size(); ++i) {
          size_t begin = i == 0 ? 0 : lane.keyEnds[i - 1];
          lane.keys[i].text = std::string_view(lane.keyText).substr(begin, lane.keyEnds[i] - begin);
        }
        lane.shared = sharedPrefix(lane.keys);
      });
    }
    // The prefix all texts share, that of each lane's as far as the lanes agree.
    const SortKey* first = nullptr;
    size_t shared = SIZE_MAX;
    for (Lane& lane : lanes_) {
      lane.worker.finish();
      const SortKey* own = firstText(lane.keys);
      if (own == nullptr) continue;
      if (first == nullptr) first = own;
      shared = std::min({shared, lane.shared, sharedPrefix(std::array{*first, *own})});
    }
    const bool descending = shape_.descending;
    for (Lane& lane : lanes_) {
      lane.worker.post([&lane, shared, descending] {
        setWords(lane.keys, shared);
        lane.entries.reserve(lane.keys.size());
        for (size_t i = 0; i < lane.keys.size(); ++i)
          lane.entries.push_back(
              sortEntryOf(lane.keys[i], descending, lane.places[i], static_cast<uint32_t>(i)));
        sortEntries(lane.entries, lane.keys, descending);
      });
    }
    for (Lane& lane : lanes_) lane.worker.finish();
    size_t at[laneCount] = {};
    for (;;) {
      Lane* next = nullptr;
      for (Lane& lane : lanes_) {
        size_t i = at[&lane - lanes_.data()];
        if (i == lane.entries.size()) continue;
        if (next != nullptr) {
          const SortEntry& a = lane.entries[i];
          const SortEntry& b = next->entries[at[next - lanes_.data()]];
          if (!goesBefore(a, lane.keys[a.piece], b, next->keys[b.piece], descending)) continue;
        }
        next = &lane;
      }
      if (next == nullptr) break;
      // The pieces go out in the keys' order, not where they lie: what comes
      // a few later is asked for while this one is taken.
      size_t& i = at[next - lanes_.data()];
      if (i + lookAhead < next->entries.size()) next->pieces.prefetch(next->entries[i + lookAhead].piece);
      each(next->pieces.piece(next->entries[i++].piece));
    }
    return size();
  }

 private:
  struct Lane {
    template <class... Args>
    explicit Lane(bool threads, Args&... args) : pieces(args...), worker(threads) {}
    Pieces pieces;
    std::vector<SortKey> keys;
    std::string keyText;
    std::vector<size_t> keyEnds;   // where each key's text ends in `keyText`
    std::vector<uint32_t> places;  // of each key's element in the list
    std::vector<SortEntry> entries;
    size_t shared = 0;  // the prefix its keys' texts share
    Worker worker;      // last, so that it has stopped before the rest goes
  };
  static constexpr size_t laneCount = client::ElementSink<R>::held;
  static constexpr size_t lookAhead = 8;
  const ListShape& shape_;
  std::array<Lane, laneCount> lanes_;
  size_t taken_ = 0;
  size_t elements_ = 0;  // in the batches taken
};

// A JSON list written as its elements come, in parts of a size that keeps
// the writes few.
class JSONListWriter {
 public:
  explicit JSONListWriter(Sink& out);
  void add(std::string_view element);
  // The list's end and a newline; the first write failure, if any.
  Status finish();

 private:
  void spill();
  Sink& out_;
  std::string part_;
  bool first_ = true;
  Status failed_;
};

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
