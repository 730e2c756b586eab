#include "client/decode.h"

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

namespace tarn::client {

namespace {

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

std::string pathOf(const Place& place) {
  if (!place.parent) return std::string(place.record);
  return pathOf(*place.parent) + "." + std::string(place.key);
}

enum class Kind { Object, Array, String, Number, Bool, Null };

// The kind of the value that begins with `c`, or nothing when no value can.
// A table, as this is asked of every value.
std::optional<Kind> kindAt(char c) {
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

// The value of the integer literal `token` when it fits in 64 bits.
std::optional<int64_t> toInt64(std::string_view token) {
  // Up to 18 digits cannot overflow: read them directly, as tiers and counts are.
  const char* p = token.data();
  const char* end = p + token.size();
  bool negative = p != end && *p == '-';
  if (negative) ++p;
  if (end - p <= 18) {
    int64_t n = 0;
    for (const char* d = p; d != end; ++d) {
      if (*d < '0' || *d > '9') return std::nullopt;
      n = n * 10 + (*d - '0');
    }
    return negative ? -n : n;
  }
  int64_t n = 0;
  auto [stop, ec] = std::from_chars(token.data(), end, n);
  if (ec != std::errc() || stop != end) return std::nullopt;
  return n;
}

const char* kindName(Kind k) {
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

std::string_view typeName(const Target& target) {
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
bool sameBytes(const char* a, const char* b, size_t n) {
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
// mostly are: its digits as an integer, how many of them follow the point (-1
// for none) and its sign.
struct ShortNumber {
  uint64_t digits = 0;
  int decimals = -1;
  bool negative = false;

  // Its value, read without the general search, which costs far more. The
  // digits make an integer that a double holds exactly, and a power of ten up
  // to 10^15 is exact too, so the one rounding of the division gives the
  // double nearest the text, as the general reading does.
  double value() const {
    static constexpr double powersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    double d = static_cast<double>(digits) / powersOfTen[decimals < 0 ? 0 : decimals];
    return negative ? -d : d;
  }
};

// Steps `p` over the short number that starts there, before `end`; nothing,
// with `p` where it was, when no number or another kind of one starts there.
std::optional<ShortNumber> shortNumber(const char*& p, const char* end) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  ShortNumber n;
  const char* q = p;
  n.negative = q < end && *q == '-';
  if (n.negative) ++q;
  if (q >= end || !isDigit(*q)) return std::nullopt;
  int count = 0;
  auto digits = [&] {
    for (; q < end && isDigit(*q); ++q) {
      if (++count > 15) return false;
      n.digits = n.digits * 10 + static_cast<uint64_t>(*q - '0');
    }
    return true;
  };
  // A leading zero ends the integer part.
  if (*q == '0') {
    ++q;
    ++count;
  } else if (!digits()) {
    return std::nullopt;
  }
  if (q < end && *q == '.') {
    ++q;
    const int before = count;
    if (!digits() || count == before) return std::nullopt;
    n.decimals = count - before;
  }
  if (q < end && (*q == 'e' || *q == 'E')) return std::nullopt;
  p = q;
  return n;
}

std::optional<double> shortDecimal(std::string_view token) {
  const char* p = token.data();
  const char* end = p + token.size();
  std::optional<ShortNumber> n = shortNumber(p, end);
  if (!n || p != end) return std::nullopt;
  return n->value();
}

// The value of a JSON number `token` as a double, or nothing when it lies beyond
// the range of one. A number too small for a double reads as zero.
std::optional<double> toDouble(std::string_view token) {
  if (std::optional<double> d = shortDecimal(token)) return d;
  double d = 0;
  const char* end = token.data() + token.size();
  auto [stop, ec] = std::from_chars(token.data(), end, d);
  if (ec == std::errc() && stop == end) return d;
  // Out of range: too large or too small. The decimal order of magnitude tells
  // which: the position of the first significant digit plus the exponent.
  size_t e = token.find_first_of("eE");
  std::string_view mantissa = token.substr(0, e);
  if (!mantissa.empty() && mantissa[0] == '-') mantissa.remove_prefix(1);
  size_t point = std::min(mantissa.find('.'), mantissa.size());
  size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return 0.0;
  int64_t order = static_cast<int64_t>(point) - static_cast<int64_t>(first) - (first > point ? 0 : 1);
  int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = token.substr(e + 1);
    bool negative = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
    for (char c : digits) exponent = std::min<int64_t>(exponent * 10 + (c - '0'), int64_t{1} << 40);
    if (negative) exponent = -exponent;
  }
  if (order + exponent < 0) return token[0] == '-' ? -0.0 : 0.0;
  return std::nullopt;
}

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

void Reader::noValue() { fail(p_ == end_ ? "" : "looking for beginning of value"); }

bool Reader::skip() {
  size_t pos = 0;
  if (!json::scanValue(rest(), pos, &fault_)) return false;
  p_ += pos;
  return true;
}

bool Reader::number(std::string_view& token) {
  text::json::NumberStop n = text::json::scanNumber(p_, end_);
  // The bytes stay where they are until the next string is kept.
  token = std::string_view(p_, static_cast<size_t>(n.at - p_));
  p_ = n.at;
  return n.fault == text::json::NumberFault::none || fail(json::contextOf(n.fault));
}

bool Reader::readString(const char* contents) {
  scratch_.clear();
  text::json::StringStop s = text::json::readString<text::json::Tail::padded>(contents, end_, &scratch_);
  p_ = s.at;
  return s.fault == text::json::StringFault::none || fail(json::contextOf(s.fault));
}

bool Reader::text(std::string_view& out) {
  const char* contents = p_ + 1;
  const char* stop = text::json::findPlainEnd<text::json::Tail::padded>(contents, end_);
  if (stop < end_ && *stop == '"') {
    out = moveDown(contents, static_cast<size_t>(stop - contents));
    p_ += (stop - contents) + 2;  // the quotes and what lies between them
    return true;
  }
  // Escapes, control characters or non-ASCII text: decoded aside.
  if (!readString(contents)) return false;
  json::repairUTF8(scratch_);
  if (scratch_.size() <= static_cast<size_t>((p_ - begin_) - (out_ - outBegin_))) {
    std::memcpy(out_, scratch_.data(), scratch_.size());
    out = std::string_view(out_, scratch_.size());
    out_ += scratch_.size();
  } else {
    // Repaired bytes take three bytes each: more than the string had.
    out = store_->keep(scratch_);
  }
  return true;
}

bool Reader::key(std::span<const Slot> slots, size_t& cursor, const Slot*& found) {
  // Members mostly come in field order, under their exact names: try the slot
  // after the last match first.
  const char* raw = p_ + 1;
  const size_t room = static_cast<size_t>(end_ - raw);
  size_t i = cursor;
  for (size_t n = 0; n < slots.size(); ++n, ++i) {
    if (i == slots.size()) i = 0;
    std::string_view k = slots[i].key;
    if (room > k.size() && raw[k.size()] == '"' && sameBytes(raw, k.data(), k.size())) {
      cursor = i + 1;
      found = &slots[i];
      p_ += k.size() + 2;
      return true;
    }
  }
  if (!readString(raw)) return false;
  found = nullptr;
  for (const Slot& slot : slots) {
    if (scratch_ == slot.key) {
      found = &slot;
      return true;
    }
  }
  for (const Slot& slot : slots) {
    if (json::equalFold(scratch_, slot.key)) {
      found = &slot;
      return true;
    }
  }
  return true;
}

template <class R>
bool Reader::compactRecord(R& out, std::string_view* encoded) {
  Compact c;
  c.checking = encoded != nullptr;
  const char* const begin = p_;
  const char* p = p_;
  if (!compactObject(p, out, c)) {
    out = R{};
    return false;
  }
  p_ = p;
  if (encoded && c.asEncoded) {
    // Its strings lie inside it, where they stay.
    const std::string_view whole = moveDown(begin, static_cast<size_t>(p - begin));
    for (size_t i = 0; i < c.count; ++i) {
      std::string_view& text = *c.texts[i];
      text = std::string_view(whole.data() + (text.data() - begin), text.size());
    }
    *encoded = whole;
    return true;
  }
  for (size_t i = 0; i < c.count; ++i) {
    std::string_view& text = *c.texts[i];
    text = moveDown(text.data(), text.size());
  }
  if (encoded) *encoded = {};
  return true;
}

template <class R>
bool Reader::compactObject(const char*& p, R& out, Compact& c) {
  ++p;  // the opening brace
  bool closed = p < end_ && *p == '}';
  if (closed) ++p;
  constexpr auto& fields = Described<R>::fields;
  bool present[std::size(fields)] = {};
  bool ok = [&]<size_t... I>(std::index_sequence<I...>) {
    return (compactMember<R, I>(p, out, c, closed, present[I]) && ...);
  }
  (std::make_index_sequence<std::size(fields)>());
  // Not closed after the last field: a member out of order, unknown or twice.
  if (!ok || !closed) return false;
  if (c.checking && c.asEncoded) {
    // The encoder writes every member but the empty ones it may leave out.
    [&]<size_t... I>(std::index_sequence<I...>) {
      ((c.asEncoded &= present[I] == !(fields[I].omit == Omit::IfEmpty &&
                                       isEmpty(out.*std::get<fields[I].member.index()>(fields[I].member)))),
       ...);
    }
    (std::make_index_sequence<std::size(fields)>());
  }
  return true;
}

template <class R, size_t I>
bool Reader::compactMember(const char*& p, R& out, Compact& c, bool& closed, bool& present) {
  if (closed) return true;
  // `"key":`, past the comma the encoded key begins with.
  const char* key = keyOf<R, I>.bytes.data() + 1;
  constexpr size_t size = Described<R>::fields[I].key.size() + 3;
  if (end_ - p < static_cast<ptrdiff_t>(size) || !sameBytes(p, key, size)) return true;
  p += size;
  present = true;
  constexpr auto& field = Described<R>::fields[I];
  if (!compactValue(p, out.*std::get<field.member.index()>(field.member), c)) return false;
  if (end_ - p >= 2 && p[0] == ',' && p[1] == '"') {
    ++p;
    return true;
  }
  if (p < end_ && *p == '}') {
    ++p;
    closed = true;
    return true;
  }
  return false;
}

bool Reader::compactValue(const char*& p, std::string_view& out, Compact& c) {
  if (p >= end_ || *p != '"' || c.count == Compact::most) return false;
  const char* stop = text::json::findPlainEnd<text::json::Tail::padded>(p + 1, end_);
  if (stop >= end_ || *stop != '"') return false;
  out = std::string_view(p + 1, static_cast<size_t>(stop - p - 1));
  c.texts[c.count++] = &out;
  if (c.checking && c.asEncoded) c.asEncoded = text::writesPlainAsItIs(out);
  p = stop + 1;
  return true;
}

// A number's token, when `p` starts one without fault.
std::optional<std::string_view> numberToken(const char*& p, const char* end) {
  if (p >= end || !(*p == '-' || (*p >= '0' && *p <= '9'))) return std::nullopt;
  text::json::NumberStop n = text::json::scanNumber(p, end);
  if (n.fault != text::json::NumberFault::none) return std::nullopt;
  std::string_view token(p, static_cast<size_t>(n.at - p));
  p = n.at;
  return token;
}

template <class Number>
bool Reader::compactNumber(const char*& p, Number& out, Compact& c) {
  constexpr bool integer = std::is_same_v<Number, int64_t>;
  const char* const begin = p;
  if (std::optional<ShortNumber> n = shortNumber(p, end_)) {
    if constexpr (integer) {
      // 2.0 is a number of another kind.
      if (n->decimals >= 0) return false;
      const auto digits = static_cast<int64_t>(n->digits);
      out = n->negative ? -digits : digits;
    } else {
      out = n->value();
    }
  } else {
    std::optional<std::string_view> token = numberToken(p, end_);
    if (!token) return false;
    std::optional<Number> value;
    if constexpr (integer) {
      value = toInt64(*token);
    } else {
      value = toDouble(*token);
    }
    if (!value) return false;
    out = *value;
  }
  if (c.checking && c.asEncoded) c.asEncoded = text::writesAs(out, std::string_view(begin, p - begin));
  return true;
}

bool Reader::compactValue(const char*& p, std::optional<Canvas>& out, Compact& c) {
  if (p >= end_ || *p != '{') return false;
  return compactObject(p, out.emplace(), c);
}

bool Reader::record(std::span<const Slot> slots, const Place& place) {
  ++p_;  // the opening brace
  skipSpace();
  if (p_ < end_ && *p_ == '}') {
    ++p_;
    return true;
  }
  size_t cursor = 0;
  for (;;) {
    if (p_ == end_ || *p_ != '"') return fail("looking for beginning of object key string");
    const Slot* slot = nullptr;
    if (!key(slots, cursor, slot)) return false;
    skipSpace();
    if (p_ == end_ || *p_ != ':') return fail("after object key");
    ++p_;
    skipSpace();
    if (!(slot ? member(*slot, place) : skip())) return false;
    skipSpace();
    if (p_ < end_ && *p_ == ',') {
      ++p_;
      skipSpace();
      continue;
    }
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    return fail("after object key:value pair");
  }
}

bool Reader::member(const Slot& slot, const Place& place) {
  Kind kind;
  if (!valueKind(kind)) return false;
  if (kind == Kind::Null) {
    // The later of two equal members wins, so null empties what an earlier one set.
    if (!skip()) return false;
    std::visit([](auto* t) { *t = {}; }, slot.target);
    return true;
  }
  auto mismatched = [&]() {
    mismatchField(kindName(kind), slot, place);
    return skip();
  };
  return std::visit(Overloads{
                        [&](std::string_view* target) {
                          if (kind != Kind::String) return mismatched();
                          return text(*target);
                        },
                        [&](int64_t* target) {
                          if (kind != Kind::Number) return mismatched();
                          std::string_view token;
                          if (!number(token)) return false;
                          // Only an integer literal within 64 bits fits: 2.0 and
                          // 2e0 are numbers of another kind.
                          std::optional<int64_t> n = toInt64(token);
                          if (!n) {
                            mismatchField("number " + text::shortened(token, shownNumberBytes), slot, place);
                            return true;
                          }
                          *target = *n;
                          return true;
                        },
                        [&](double* target) {
                          if (kind != Kind::Number) return mismatched();
                          std::string_view token;
                          if (!number(token)) return false;
                          std::optional<double> d = toDouble(token);
                          if (!d) {
                            mismatchField("number " + text::shortened(token, shownNumberBytes), slot, place);
                            return true;
                          }
                          *target = *d;
                          return true;
                        },
                        [&](std::optional<Canvas>* target) {
                          if (kind != Kind::Object) return mismatched();
                          std::optional<Canvas>& canvas = *target;
                          canvas.emplace();
                          auto slots = slotsOf(*canvas);
                          return record(slots, Place{Described<Canvas>::name, &place, slot.key});
                        },
                    },
                    slot.target);
}

// Bytes of records that decoding may spend per byte of body, and the room every
// body may take whatever its size.
constexpr size_t recordBytesPerBodyByte = 32;
constexpr size_t recordBytesFloor = size_t{1} << 20;
// The fewest bytes an element after the sampled ones can take: "{}" and a comma.
constexpr size_t smallestElement = 3;
// The bytes an element read on a side thread takes at least, on average.
constexpr size_t smallSideElement = 32;

// The most elements of `recordSize` bytes a body of `bodySize` bytes may make.
size_t recordLimit(size_t bodySize, size_t recordSize) {
  return (recordBytesPerBodyByte * bodySize + recordBytesFloor) / recordSize;
}

// The refusal of a list longer than `limit` elements, kept out of the loop that
// reads them.
std::string tooManyElements(size_t limit, size_t bodySize) {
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

// Reads `body` with `read`, which reads a top-level value of kind `want` for a
// target named `type`.
template <class Read>
Status decodeText(PaddedBytes& body, BodyStore* store, Kind want, std::string_view type, Read&& read) {
  Reader reader(body.data(), body.data() + body.size(), body.data(), store);
  bool ok = reader.whole(want, type, read);
  // The body ends after the decoded text; the memory past it is given back.
  body.truncate(static_cast<size_t>(reader.out() - body.data()));
  giveBack(body.data() + body.size() + 1, body.data() + body.capacity());
  if (!ok) return Error(reader.fault());
  if (const auto& m = reader.firstMismatch()) return Error(*m);
  return {};
}

// Reads the record at hand into `out`; with `encoded`, sets it as compactRecord
// does.
template <class R>
bool readRecord(Reader& reader, R& out, std::string_view* encoded = nullptr) {
  if (reader.compactRecord(out, encoded)) return true;
  auto slots = slotsOf(out);
  return reader.record(slots, Place{Described<R>::name, nullptr, {}});
}

template <class R>
Status decodeValue(PaddedBytes& body, BodyStore& store, R& out) {
  return decodeText(body, &store, Kind::Object, Described<R>::name,
                    [&](Reader& reader) { return readRecord(reader, out); });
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

template <class R>
Status decodeValue(PaddedBytes& body, BodyStore& store, List<R>& out) {
  out.absent = true;
  std::string_view name = Described<R>::name;
  return decodeText(body, &store, Kind::Array, "[]" + std::string(name), [&](Reader& reader) {
    out.absent = false;
    return reader.array(out.items,
                        [&](Kind kind) { return readElement(reader, kind, out.items.emplace_back()); });
  });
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

// The place just past the first "}," at `from` or later that blanks and "{"
// follow: most likely the boundary between two objects of a list. Strings and
// nested values may hold the same bytes, so reading up to it tells whether it is.
size_t boundaryGuess(std::string_view bytes, size_t from) {
  for (size_t at = from; (at = bytes.find("},", at)) != std::string_view::npos; at += 2) {
    const char* next = text::json::skipSpace(bytes.data() + at + 2, bytes.data() + bytes.size());
    if (next < bytes.data() + bytes.size() && *next == '{') return at + 2;
  }
  return std::string_view::npos;
}

}  // namespace

template <class R>
char* ListReader<R>::room(size_t n) {
  if (!sink_) return store_.room(n);
  if (batches_[turn_].used + n + PaddedBytes::padding > batches_[turn_].capacity) handOver();
  return roomIn(batches_[turn_], n);
}

template <class R>
void ListReader<R>::settle(char* textEnd) {
  if (!sink_) {
    store_.used(textEnd);
    return;
  }
  Batch& b = batches_[turn_];
  b.used = static_cast<size_t>(textEnd - b.text.get());
  if (b.used >= Batch::room / 2) handOver();
}

template <class R>
void ListReader<R>::handOver() {
  Batch& b = batches_[turn_];
  if (!b.items.empty()) {
    give(b);
    // The batch `held` before this one is free again once the sink has taken it.
    turn_ = (turn_ + 1) % batchCount;
  }
  batches_[turn_].clear();
}

template <class R>
void ListReader<R>::give(const Batch& b) {
  // A list read whole at the end comes without texts.
  std::span<const std::string_view> texts;
  if (takesEncoded_ && b.encoded.size() >= b.items.size()) texts = std::span(b.encoded).first(b.items.size());
  sink_->take(b.items, texts);
}

template <class R>
size_t ListReader<R>::readInParts(std::string_view bytes, size_t limit) {
  constexpr size_t most = sideCount + 1;
  // Where each part begins: the first at 0, each other at the boundary guessed
  // from its share of the bytes on, past the one before.
  size_t begins[most + 1] = {0};
  size_t parts = 1;
  for (; parts < most; ++parts) {
    const size_t cut = boundaryGuess(bytes, std::max(bytes.size() * parts / most, begins[parts - 1]));
    if (cut == std::string_view::npos) break;
    begins[parts] = cut;
  }
  if (parts == 1) return 0;
  begins[parts] = bytes.size();
  struct Part {
    std::string_view bytes;
    Batch* batch = nullptr;
    char* room = nullptr;
    ListProgress at;
    size_t done = 0;
  };
  Part part[most];
  for (size_t i = 0; i < parts; ++i) part[i].bytes = bytes.substr(begins[i], begins[i + 1] - begins[i]);
  part[0].room = room(part[0].bytes.size());
  part[0].batch = &batches_[turn_];
  for (size_t i = 1; i < parts; ++i) {
    // Neither the batch at hand nor those the sink may still hold.
    Part& p = part[i];
    p.batch = &batches_[(turn_ + i) % batchCount];
    p.batch->clear();
    p.room = roomIn(*p.batch, p.bytes.size());
    // Past a comma, with an element before it: a closing bracket next is a fault.
    p.at.opened = true;
    p.at.reached = 1;
  }
  {
    // The side threads read into this frame's variables: they are waited for
    // however reading the first part ends.
    struct Waited {
      std::span<Worker> sides;
      ~Waited() {
        for (Worker& side : sides) side.wait();
      }
    } waited{std::span(sides_).first(parts - 1)};
    for (size_t i = 1; i < parts; ++i) {
      // A side part of elements far smaller than records stops as if its bytes
      // ran out, and the rest is read in one go: so the side batches never hold
      // many records, whatever the body.
      const size_t bound = std::min(limit, part[i].bytes.size() / smallSideElement + 2);
      sides_[i - 1].post([this, &p = part[i], &store = sideStores_[i - 1], bound] {
        char* end = nullptr;
        std::tie(p.done, end) = readPiece(p.bytes, p.room, store, p.at, p.batch->items, encodedOf(*p.batch),
                                          0, bound);
        p.batch->used = static_cast<size_t>(end - p.batch->text.get());
      });
    }
    char* end = nullptr;
    std::tie(part[0].done, end) = readPiece(part[0].bytes, part[0].room, store_, state_, part[0].batch->items,
                                            encodedOf(*part[0].batch), 0, limit);
    part[0].batch->used = static_cast<size_t>(end - part[0].batch->text.get());
  }
  for (size_t i = 1; i < parts; ++i) sides_[i - 1].finish();
  // Each part goes on from where the one before ended, as if read in one go,
  // when that one ended exactly at its guess; the first that does not is read
  // again in one go, with all after it.
  size_t done = part[0].done;
  for (size_t i = 1; i < parts; ++i) {
    const Part& before = part[i - 1];
    Part& p = part[i];
    const size_t count = p.at.reached - 1;
    if (before.done != before.bytes.size() || before.batch->items.empty() || state_.closed || state_.whole ||
        state_.reached + count > limit) {
      for (size_t j = i; j < parts; ++j) part[j].batch->clear();
      counts_.partsRejected += parts - i;
      state_.stalled = 0;
      break;
    }
    state_.reached += count;
    state_.closed = p.at.closed;
    state_.stalled = p.at.stalled;
    if (!state_.mismatch) state_.mismatch = std::move(p.at.mismatch);
    give(*before.batch);
    turn_ = (turn_ + 1) % batchCount;
    done = begins[i] + p.done;
    ++counts_.partsAccepted;
  }
  if (batches_[turn_].used >= Batch::room / 2) handOver();
  return done;
}

template <class R>
size_t ListReader<R>::take(std::string_view bytes) {
  // An element that ran out of bytes is read again once they have doubled, so
  // even one far larger than the pieces of the transfer is read a bounded
  // number of times over.
  if (state_.whole || state_.closed || bytes.size() < 2 * state_.stalled) return 0;
  state_.stalled = 0;
  const size_t limit = recordLimit(state_.read + bytes.size(), sizeof(R));
  size_t done = sink_ && threads_ && bytes.size() >= partsFrom ? readInParts(bytes, limit) : 0;
  if (done < bytes.size() && !state_.whole && !state_.closed && state_.stalled == 0) {
    // Making room may hand the batch at hand over: the records go to the next.
    char* out = room(bytes.size() - done);
    std::vector<R>& into = items();
    // Handed over batch by batch, the records need room for one batch only.
    auto [more, textEnd] = readPiece(bytes.substr(done), out, store_, state_, into,
                                     encodedOf(batches_[turn_]), sink_ ? 0 : expected_, limit);
    settle(textEnd);
    done += more;
  }
  state_.read += done;
  return done;
}

template <class R>
Status ListReader<R>::finish(PaddedBytes rest) {
  if (!state_.opened) {
    // Nothing of it was taken but blanks: the body is read as a whole.
    List<R> whole;
    Status failed = decode(std::move(rest), store_, whole);
    out_.absent = whole.absent;
    items() = std::move(whole.items);
    if (sink_) handOver();
    return failed;
  }
  const size_t bodySize = state_.read + rest.size();
  Reader reader(rest.data(), rest.data() + rest.size(), room(rest.size()), &store_);
  bool ok = true;
  std::vector<R>& into = items();
  reader.readOn(state_, into, 0, recordLimit(bodySize, sizeof(R)), true, ok,
                elementsInto(reader, into, encodedOf(batches_[turn_])));
  settle(reader.out());
  if (sink_) handOver();
  if (!ok) return Error(reader.fault());
  if (const auto& m = reader.firstMismatch()) return Error(*m);
  return {};
}

template class ListReader<Workspace>;
template class ListReader<Agent>;

template <class T>
Status decode(PaddedBytes body, BodyStore& store, T& out) {
  out = T{};
  return decodeValue(store.keep(std::move(body)), store, out);
}

template Status decode(PaddedBytes, BodyStore&, List<Workspace>&);
template Status decode(PaddedBytes, BodyStore&, Workspace&);
template Status decode(PaddedBytes, BodyStore&, List<Agent>&);
template Status decode(PaddedBytes, BodyStore&, Agent&);
template Status decode(PaddedBytes, BodyStore&, PlatformHealth&);

Status decode(PaddedBytes body, DelegationCount& out) {
  out = {};
  std::string_view name = Described<DelegationCount>::name;
  return decodeText(body, nullptr, Kind::Array, "[]" + std::string(name), [&](Reader& reader) {
    return reader.elements([&](Kind kind) {
      ++out.count;
      return listElement(reader, kind, name, [&] { return reader.skip(); });
    });
  });
}

Status decodeTextRecord(std::string_view body, std::span<const TextField> fields, std::string_view name) {
  PaddedBytes copy{std::string(body)};
  BodyStore grown;
  std::vector<std::string_view> values(fields.size());
  std::vector<Slot> slots;
  slots.reserve(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) slots.push_back(Slot{fields[i].key, &values[i]});
  Status failed = decodeText(copy, &grown, Kind::Object, name, [&](Reader& reader) {
    return reader.record(slots, Place{name, nullptr, {}});
  });
  for (size_t i = 0; i < fields.size(); ++i) fields[i].target->assign(values[i]);
  return failed;
}

}  // namespace tarn::client
