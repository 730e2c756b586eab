#pragma once
// The decoder's general reader of a body: one pass front to back over its
// values, records read member by member into their slots, lists element by
// element, and a piece of a list read on from where the last one stopped. Its
// quick way for compact records is decode_compact.h; numbers are read as
// decode_number.h reads them.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "client/decode_scan.h"
#include "client/fields.h"
#include "text/json_scan.h"
#include "text/json_writer.h"
#include "text/terminal.h"
#include "text/words.h"
#include "util/overloads.h"
#include "util/pages.h"

#include "client/decode.h"
#include "client/decode_number.h"

namespace tarn::client::reading {

// A number that does not fit is named in the failure, cut to a readable length.
constexpr size_t shownNumberBytes = 64;

struct Slot {
  std::string_view key;
  Target target;
};

// The record a member belongs to, for mismatch texts such as "Workspace.canvas.x".
struct Place {
  std::string_view record;
  const Place* parent = nullptr;
  std::string_view key;  // under which `parent` holds this record
};

inline std::string pathOf(const Place& place) {
  if (!place.parent) return std::string(place.record);
  return pathOf(*place.parent) + "." + std::string(place.key);
}

enum class Kind { Object, Array, String, Number, Bool, Null };

// The kind of the value that begins with `c`, or nothing when no value can.
// A table, as this is asked of every value.
inline std::optional<Kind> kindAt(char c) {
  static constexpr auto kinds = [] {
    std::array<uint8_t, 256> k{};  // the kind plus one; 0 for none
    auto set = [&](char at, Kind kind) {
      k[static_cast<unsigned char>(at)] = static_cast<uint8_t>(kind) + 1;
    };
    set('{', Kind::Object);
    set('[', Kind::Array);
    set('"', Kind::String);
    set('t', Kind::Bool);
    set('f', Kind::Bool);
    set('n', Kind::Null);
    set('-', Kind::Number);
    for (char d = '0'; d <= '9'; ++d) set(d, Kind::Number);
    return k;
  }();
  uint8_t k = kinds[static_cast<unsigned char>(c)];
  if (k == 0) return std::nullopt;
  return static_cast<Kind>(k - 1);
}

inline const char* kindName(Kind k) {
  switch (k) {
    case Kind::Object: return "object";
    case Kind::Array: return "array";
    case Kind::String: return "string";
    case Kind::Number: return "number";
    case Kind::Bool: return "bool";
    case Kind::Null: return "null";
  }
  return "value";
}

inline std::string_view typeName(const Target& target) {
  return std::visit(Overloads{
                        [](std::string_view*) { return std::string_view("string"); },
                        [](int64_t*) { return std::string_view("int64"); },
                        [](double*) { return std::string_view("float64"); },
                        [](std::optional<Canvas>*) { return Described<Canvas>::name; },
                    },
                    target);
}

// The slots of record `r`, one per field of its table, in its order.
template <class R>
auto slotsOf(R& r) {
  constexpr auto& fields = Described<R>::fields;
  return [&]<size_t... I>(std::index_sequence<I...>) {
    return std::array<Slot, sizeof...(I)>{
        {Slot{fields[I].key, &(r.*std::get<fields[I].member.index()>(fields[I].member))}...}};
  }
  (std::make_index_sequence<std::size(fields)>());
}

// Whether the `n` bytes at `a` and `b` are equal. Member names are short, and two
// overlapping word loads on each side cost less than a call to memcmp.
inline bool sameBytes(const char* a, const char* b, size_t n) {
  using text::load4;
  using text::load8;
  if (n > 16) return std::memcmp(a, b, n) == 0;
  if (n >= 8) return load8(a) == load8(b) && load8(a + n - 8) == load8(b + n - 8);
  if (n >= 4) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// A JSON number of at most 15 digits and no exponent, as positions and sizes

// One pass over a body, front to back. Each string the records keep is decoded
// and moved down to `out_`, just after the one before it: the decoded text never
// outgrows the bytes read so far, so it is written over them and the body ends
// up holding the records' text at its front, the rest free to give back. Every
// byte is checked, skipped values included, so a body is accepted only when it
// is valid JSON. Reading stops at the first syntax fault; a mismatch is kept and
// reading goes on.
class Reader {
 public:
  // Reads the padded bytes [begin, end) and writes the strings it keeps at
  // `out`: `begin` itself, or room for as many bytes elsewhere. `store` keeps
  // the strings that outgrow that room; a reader that keeps no strings needs none.
  Reader(const char* begin, const char* end, char* out, BodyStore* store)
      : begin_(begin), store_(store), p_(begin), end_(end), outBegin_(out), out_(out) {}

  // Reads the one top-level value: `read(*this)` when it is of kind `want`, else
  // checks it (null leaves the target empty; any other kind is a mismatch for the
  // target named `type`). Then only white space may follow.
  template <class Read>
  bool whole(Kind want, std::string_view type, Read&& read);
  // The members of the object at hand into `slots`.
  bool record(std::span<const Slot> slots, const Place& place);
  // Reads the object at hand into `out` when it is laid out as platforms write
  // records: no blanks, members in the order of R's fields under their exact
  // names, each once, each value of its field's kind and not null, strings that
  // need no decoding. Anything else leaves the reader where it stood and `out`
  // empty, for `record` to read; whatever object both can read, they read alike.
  // With `encoded`, an object whose text is exactly what encoding `out` writes
  // is kept whole, its strings inside it, and `encoded` is its text; for any
  // other, `encoded` is empty.
  template <class R>
  bool compactRecord(R& out, std::string_view* encoded);
  // The array at hand: `element(kind)` reads each element.
  template <class Element>
  bool elements(Element&& element);
  // The array at hand into `items`, made room for as it is read: `element(kind)`
  // reads each element into a new last item.
  template <class T, class Element>
  bool array(std::vector<T>& items, Element&& element);
  // Checks the value at hand and steps over it.
  bool skip();

  void mismatchValue(Kind kind, std::string_view type) {
    if (mismatch_) return;
    mismatch_ = std::string("cannot unmarshal ") + kindName(kind) + " into value of type " +
                std::string(type);
  }
  const std::optional<std::string>& firstMismatch() const { return mismatch_; }
  const std::string& fault() const { return fault_; }
  // Reads on through a list body's bytes at hand from where `at` stands,
  // `element(kind)` reading each element into a new last item. Bytes are done
  // with only a whole element, separator included, at a time: whatever runs
  // out of bytes is read again with more, unless they are the `last`; then a
  // fault is final (false). Returns how many bytes are done with.
  // At most `limit` elements are read; the `last` bytes fail beyond it.
  template <class T, class Element>
  size_t readOn(ListProgress& at, std::vector<T>& items, size_t expected, size_t limit, bool last, bool& ok,
                Element&& element);
  // The end of the text kept so far.
  char* out() const { return out_; }

 private:
  std::string_view rest() const { return {p_, static_cast<size_t>(end_ - p_)}; }
  void skipSpace() { p_ = text::json::skipSpace(p_, end_); }
  bool fail(std::string_view context) {
    fault_ = json::faultAt(rest(), context);
    return false;
  }
  // The kind of the value at hand, or false (with the fault) when none starts here.
  // It runs for every value: the test stays inline, the fault is worded apart.
  bool valueKind(Kind& kind) {
    std::optional<Kind> k;
    if (p_ != end_ && (k = kindAt(*p_))) {
      kind = *k;
      return true;
    }
    noValue();
    return false;
  }
  void noValue();
  bool key(std::span<const Slot> slots, size_t& cursor, const Slot*& found);
  // How reading a compact record stands: the text members read so far, still
  // pointing into the body, in the order they came (their text is kept once
  // the whole record has been read), and, when `checking`, whether all read so
  // far is as encoding writes it.
  struct Compact {
    static constexpr size_t most = 16;
    std::array<std::string_view*, most> texts;
    size_t count = 0;
    bool checking = false;
    bool asEncoded = true;
  };
  // Steps `p` over a compact object that starts there, into `out`; false when
  // it is not one.
  template <class R>
  bool compactObject(const char*& p, R& out, Compact& c);
  // Steps `p` over member I of a compact object, when it is the one there;
  // false when what is there cannot belong to a compact object.
  template <class R, size_t I>
  bool compactMember(const char*& p, R& out, Compact& c, bool& closed, bool& present);
  bool compactValue(const char*& p, std::string_view& out, Compact& c);
  bool compactValue(const char*& p, int64_t& out, Compact& c) { return compactNumber(p, out, c); }
  bool compactValue(const char*& p, double& out, Compact& c) { return compactNumber(p, out, c); }
  bool compactValue(const char*& p, std::optional<Canvas>& out, Compact& c);
  template <class Number>
  bool compactNumber(const char*& p, Number& out, Compact& c);
  bool member(const Slot& slot, const Place& place);
  bool text(std::string_view& out);
  // Decodes the string whose contents start at `contents` into scratch_ and steps
  // past it.
  bool readString(const char* contents);
  bool number(std::string_view& token);
  // Moves the `n` bytes at `from`, a place in the body at `out_` or beyond, down
  // to the end of the decoded text.
  std::string_view moveDown(const char* from, size_t n) {
    // Short text goes in whole chunks, a call to memmove costing more than the
    // copy. They may write up to 15 bytes past it: over room not yet used when
    // the text is kept apart from the body, or in the body only over bytes read
    // already, which is why a chunk is read whole before it is written.
    constexpr size_t chunk = 16, shortText = 4 * chunk;
    const size_t chunked = (n + chunk - 1) & ~(chunk - 1);
    if (n <= shortText && (outBegin_ != begin_ || out_ + chunked <= from)) {
      for (size_t i = 0; i < n; i += chunk) {
        char piece[chunk];
        std::memcpy(piece, from + i, chunk);
        std::memcpy(out_ + i, piece, chunk);
      }
    } else {
      std::memmove(out_, from, n);
    }
    std::string_view kept(out_, n);
    out_ += n;
    return kept;
  }
  void mismatchField(const std::string& kind, const Slot& slot, const Place& place) {
    if (mismatch_) return;
    mismatch_ = "cannot unmarshal " + kind + " into field " + pathOf(place) + "." + std::string(slot.key) +
                " of type " + std::string(typeName(slot.target));
  }

  const char* const begin_;
  BodyStore* store_;
  const char* p_;  // the next byte to read
  const char* const end_;
  char* const outBegin_;
  char* out_;  // where the next kept string goes; never more bytes past outBegin_ than p_ past begin_
  std::optional<std::string> mismatch_;
  std::string fault_;
  std::string scratch_;  // member names and strings that need decoding
};

template <class Read>
bool Reader::whole(Kind want, std::string_view type, Read&& read) {
  skipSpace();
  Kind kind;
  if (!valueKind(kind)) return false;
  if (kind == want) {
    if (!read(*this)) return false;
  } else {
    if (kind != Kind::Null) mismatchValue(kind, type);
    if (!skip()) return false;
  }
  skipSpace();
  return p_ == end_ || fail("after top-level value");
}

// Bytes of records that decoding may spend per byte of body, and the room every
// body may take whatever its size.
constexpr size_t recordBytesPerBodyByte = 32;
constexpr size_t recordBytesFloor = size_t{1} << 20;
// The fewest bytes an element after the sampled ones can take: "{}" and a comma.
constexpr size_t smallestElement = 3;

// The most elements of `recordSize` bytes a body of `bodySize` bytes may make.
inline size_t recordLimit(size_t bodySize, size_t recordSize) {
  return (recordBytesPerBodyByte * bodySize + recordBytesFloor) / recordSize;
}

// The refusal of a list longer than `limit` elements, kept out of the loop that
// reads them.
inline std::string tooManyElements(size_t limit, size_t bodySize) {
  return "too many array elements: more than " + std::to_string(limit) + " in a body of " +
         std::to_string(bodySize) + " bytes";
}

template <class Element>
bool Reader::elements(Element&& element) {
  ++p_;  // the opening bracket
  skipSpace();
  if (p_ < end_ && *p_ == ']') {
    ++p_;
    return true;
  }
  for (;;) {
    Kind kind;
    if (!valueKind(kind)) return false;
    if (!element(kind)) return false;
    skipSpace();
    if (p_ < end_ && *p_ == ',') {
      ++p_;
      skipSpace();
      continue;
    }
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    return fail("after array element");
  }
}

template <class T, class Element>
bool Reader::array(std::vector<T>& items, Element&& element) {
  // Counting the elements first would cost another walk over the body, and letting
  // the vector double would hold two copies at the end. Instead the first elements
  // tell the typical size of one, and room is made for what the rest of the body
  // can hold at that size, with a margin: capacity never written costs no memory.
  // A record takes far more room than the smallest JSON that makes one ("{}," is
  // three bytes, a Workspace over a hundred): the elements may take a bounded
  // multiple of the body, and a list that would need more is refused.
  constexpr size_t sample = 32;
  const size_t bodySize = static_cast<size_t>(end_ - begin_);
  const size_t limit = recordLimit(bodySize, sizeof(T));
  const char* first = nullptr;
  // The room and the bound are looked at only when the list fills what it has,
  // never more than the bound: once per growth, not once per element.
  size_t full = 0;
  return elements([&](Kind kind) {
    if (first == nullptr) first = p_;
    if (items.size() == full) {
      if (full == limit) {
        fault_ = tooManyElements(limit, bodySize);
        return false;
      }
      if (full == sample) {
        size_t each = static_cast<size_t>(p_ - first) / sample + 1;
        size_t left = static_cast<size_t>(end_ - p_);
        size_t guess = std::min(left / each + left / each / 4, left / smallestElement) + 1;
        items.reserve(std::min(limit, sample + guess));
        preferHugePages(items.data() + items.size(), (items.capacity() - items.size()) * sizeof(T));
      } else {
        items.reserve(std::min(limit, std::max(sample, items.capacity() * 2)));
      }
      full = std::min(limit, items.capacity());
      if (items.size() < sample) full = std::min(full, sample);
    }
    return element(kind);
  });
}

template <class T, class Element>
size_t Reader::readOn(ListProgress& at, std::vector<T>& items, size_t expected, size_t limit, bool last,
                      bool& ok, Element&& element) {
  const char* done = p_;
  char* kept = out_;
  auto doneUpTo = [&] {
    done = p_;
    kept = out_;
  };
  auto stop = [&] {
    p_ = done;
    out_ = kept;
    at.mismatch = mismatch_;
    return static_cast<size_t>(done - begin_);
  };
  ok = true;
  mismatch_ = at.mismatch;
  if (!at.opened) {
    skipSpace();
    doneUpTo();
    if (p_ == end_) return stop();
    if (*p_ != '[') {
      at.whole = true;
      return stop();
    }
    ++p_;
    at.opened = true;
    doneUpTo();
  }
  while (!at.closed) {
    skipSpace();
    if (!last && p_ == end_) {
      doneUpTo();
      return stop();
    }
    if (at.reached == 0 && p_ < end_ && *p_ == ']') {
      ++p_;
      at.closed = true;
      doneUpTo();
      break;
    }
    const size_t before = items.size();
    std::optional<std::string> mismatch = mismatch_;
    Kind kind;
    bool read = valueKind(kind);
    if (read && at.reached == limit) {
      // Before the last bytes the bound only grows with the bytes that come.
      read = false;
      if (last) fault_ = tooManyElements(limit, at.read + static_cast<size_t>(end_ - begin_));
    }
    const bool begun = read;
    if (read) {
      ++at.reached;
      if (items.size() == items.capacity()) {
        // The first elements tell the typical size of one, and the announced
        // length how many more may come, with a margin: capacity never written
        // costs no memory, while doubling would copy every record.
        constexpr size_t sample = 32;
        const size_t offset = at.read + static_cast<size_t>(p_ - begin_);
        size_t room = std::max(sample, items.capacity() * 2);
        if (items.size() >= sample && expected > offset) {
          size_t each = offset / items.size() + 1;
          size_t left = expected - offset;
          room = items.size() + std::min(left / each + left / each / 4, left / smallestElement) + 1;
        }
        items.reserve(std::min(room, std::max(limit, recordLimit(expected, sizeof(T)))));
        preferHugePages(items.data() + items.size(), (items.capacity() - items.size()) * sizeof(T));
      }
      items.emplace_back();
      read = element(kind);
    }
    if (read) {
      skipSpace();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        doneUpTo();
        continue;
      }
      if (p_ < end_ && *p_ == ']') {
        ++p_;
        at.closed = true;
        doneUpTo();
        break;
      }
      read = fail("after array element");
    }
    if (last) {
      ok = false;
      return stop();
    }
    items.resize(before);
    if (begun) --at.reached;
    mismatch_ = std::move(mismatch);
    at.stalled = static_cast<size_t>(end_ - done);
    return stop();
  }
  skipSpace();
  if (p_ == end_) doneUpTo();
  if (last && p_ != end_) ok = fail("after top-level value");
  return stop();
}

// Reads the record at hand into `out`; with `encoded`, sets it as compactRecord
// does.
template <class R>
bool readRecord(Reader& reader, R& out, std::string_view* encoded = nullptr) {
  if (reader.compactRecord(out, encoded)) return true;
  auto slots = slotsOf(out);
  return reader.record(slots, Place{Described<R>::name, nullptr, {}});
}

// An element of a list of `name`: null, or an object that `read` reads; any
// other kind is a mismatch, checked and stepped over.
template <class Read>
bool listElement(Reader& reader, Kind kind, std::string_view name, Read&& read) {
  if (kind == Kind::Object) return read();
  if (kind != Kind::Null) reader.mismatchValue(kind, name);
  return reader.skip();
}

// Reads the element at hand, of `kind`, into `item`; with `encoded`, sets it
// as compactRecord does, empty for an element that is no object.
template <class R>
bool readElement(Reader& reader, Kind kind, R& item, std::string_view* encoded = nullptr) {
  if (encoded) *encoded = {};
  return listElement(reader, kind, Described<R>::name, [&] { return readRecord(reader, item, encoded); });
}

// Reads each element at hand into a new last item of `into`; with `encoded`,
// sets its entry for the item (kept as long as `into`) as compactRecord does.
template <class R>
auto elementsInto(Reader& reader, std::vector<R>& into, std::vector<std::string_view>* encoded) {
  return [&reader, &into, encoded](Kind kind) {
    std::string_view* text = nullptr;
    if (encoded) {
      encoded->resize(into.size());
      text = &encoded->back();
    }
    return readElement(reader, kind, into.back(), text);
  };
}

// Room for `n` bytes more of text in `batch`. A batch too small for them must be
// empty: nothing points into it, so it can be made larger.
template <class Batch>
char* roomIn(Batch& batch, size_t n) {
  const size_t need = n + PaddedBytes::padding;
  if (batch.used + need > batch.capacity) {
    batch.capacity = std::max(need, Batch::room);
    batch.text.reset(new char[batch.capacity]);
  }
  return batch.text.get() + batch.used;
}

// Reads on through the list body's `bytes` from where `at` stands into `into`
// (and `encoded`, see elementsInto), their text to `out`. Returns the bytes
// done with and where the text ends.
template <class R>
std::pair<size_t, char*> readPiece(std::string_view bytes, char* out, BodyStore& store, ListProgress& at,
                                   std::vector<R>& into, std::vector<std::string_view>* encoded,
                                   size_t expected, size_t limit) {
  Reader reader(bytes.data(), bytes.data() + bytes.size(), out, &store);
  bool ok = true;
  size_t done = reader.readOn(at, into, expected, limit, false, ok, elementsInto(reader, into, encoded));
  return {done, reader.out()};
}

}  // namespace tarn::client::reading

#include "client/decode_compact.h"
