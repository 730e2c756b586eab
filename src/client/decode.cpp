#include "client/decode.h"

#include <simdjson.h>
#include <sys/mman.h>

#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "client/decode_scan.h"
#include "text/words.h"

namespace tarn::client {

namespace {

namespace od = simdjson::ondemand;

// Where a decoded value goes.
using Target = std::variant<std::string*, int64_t*, double*, std::optional<Canvas>*>;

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

const char* kindName(od::json_type t) {
  switch (t) {
    case od::json_type::array: return "array";
    case od::json_type::object: return "object";
    case od::json_type::number: return "number";
    case od::json_type::string: return "string";
    case od::json_type::boolean: return "bool";
    case od::json_type::null: return "null";
  }
  return "value";
}

const char* typeName(const Target& target) {
  switch (target.index()) {
    case 0: return "string";
    case 1: return "int64";
    case 2: return "float64";
    default: return "Canvas";
  }
}

std::array<Slot, 2> slotsOf(Canvas& c) { return {{{"x", &c.X}, {"y", &c.Y}}}; }

std::array<Slot, 10> slotsOf(Workspace& w) {
  return {{{"id", &w.ID},
           {"name", &w.Name},
           {"status", &w.Status},
           {"role", &w.Role},
           {"parent_id", &w.ParentID},
           {"runtime", &w.Runtime},
           {"workspace_dir", &w.WorkspaceDir},
           {"created_at", &w.CreatedAt},
           {"tier", &w.Tier},
           {"canvas", &w.Canvas}}};
}

std::array<Slot, 7> slotsOf(Agent& a) {
  return {{{"id", &a.ID},
           {"name", &a.Name},
           {"workspace_id", &a.WorkspaceID},
           {"status", &a.Status},
           {"model", &a.Model},
           {"runtime", &a.Runtime},
           {"created_at", &a.CreatedAt}}};
}

std::array<Slot, 4> slotsOf(PlatformHealth& h) {
  return {{{"status", &h.Status}, {"version", &h.Version}, {"uptime", &h.Uptime}, {"database", &h.Database}}};
}

constexpr std::string_view nameOf(const Workspace*) { return "Workspace"; }
constexpr std::string_view nameOf(const Agent*) { return "Agent"; }
constexpr std::string_view nameOf(const PlatformHealth*) { return "PlatformHealth"; }
constexpr std::string_view nameOf(const Delegation*) { return "Delegation"; }

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  return s;
}

// One pass over a parsed body. The fast parser checks the structure it walks; what
// it skips unseen (ignored members, delegation elements, mismatched values) is
// checked here byte by byte, so a body is accepted only when it is valid JSON.
// Reading stops at the first fault; a mismatch is kept and reading goes on.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Each returns false when the body turned out broken; the fault is found later.
  bool record(od::value& v, std::span<const Slot> slots, const Place& place);
  bool member(od::value& v, const Slot& slot, const Place& place);
  // Checks an ignored value, which the parser then skips.
  bool skip(od::value& v) { return skipFrom(v.raw_json_token().data()); }
  bool skipFrom(const char* start, size_t* end = nullptr);
  // Checks that the value starting at `start` runs to the end of the body.
  bool lastFrom(const char* start);
  // A fault in the body: reading stops, and the fault is described from the text.
  bool broken() { return false; }

  void mismatchValue(od::json_type kind, std::string_view type) {
    if (!mismatch_) mismatch_ = std::string("cannot unmarshal ") + kindName(kind) + " into value of type " + std::string(type);
  }
  const std::optional<std::string>& firstMismatch() const { return mismatch_; }
  std::string_view text() const { return text_; }

 private:
  const Slot* match(const char* raw, std::span<const Slot> slots, size_t& cursor, bool& ok);
  void mismatchField(std::string kind, const Slot& slot, const Place& place) {
    if (mismatch_) return;
    mismatch_ = "cannot unmarshal " + kind + " into field " + pathOf(place) + "." + std::string(slot.key) +
                " of type " + typeName(slot.target);
  }

  std::string_view text_;
  std::optional<std::string> mismatch_;
  std::string key_;  // scratch for member names that need decoding
};

bool Reader::skipFrom(const char* start, size_t* end) {
  size_t pos = static_cast<size_t>(start - text_.data());
  if (!json::scanValue(text_, pos, nullptr)) return false;
  if (pos < text_.size() && !json::endsValue(text_[pos])) return false;
  if (end) *end = pos;
  return true;
}

bool Reader::lastFrom(const char* start) {
  size_t pos = static_cast<size_t>(start - text_.data());
  if (!json::scanValue(text_, pos, nullptr)) return false;
  return trimSpace(text_.substr(pos)).empty();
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

const Slot* Reader::match(const char* raw, std::span<const Slot> slots, size_t& cursor, bool& ok) {
  // Members mostly come in field order, under their exact names: try the slot
  // after the last match first. The comparison may read past a short name; the
  // parser's padding makes that safe.
  size_t i = cursor;
  for (size_t n = 0; n < slots.size(); ++n, ++i) {
    if (i == slots.size()) i = 0;
    std::string_view key = slots[i].key;
    if (raw[key.size()] == '"' && sameBytes(raw, key.data(), key.size())) {
      cursor = i + 1;
      return &slots[i];
    }
  }
  if (!json::readString(raw, text_.data() + text_.size(), key_)) {
    ok = false;
    return nullptr;
  }
  for (const Slot& slot : slots) {
    if (key_ == slot.key) return &slot;
  }
  for (const Slot& slot : slots) {
    if (json::equalFold(key_, slot.key)) return &slot;
  }
  return nullptr;
}

bool Reader::record(od::value& v, std::span<const Slot> slots, const Place& place) {
  od::object obj;
  if (v.get_object().get(obj)) return broken();
  size_t cursor = 0;
  for (auto item : obj) {
    if (item.error()) return broken();
    od::field& field = item.value_unsafe();  // in place: moving it out costs more than reading it
    bool ok = true;
    const Slot* slot = match(field.key().raw(), slots, cursor, ok);
    if (!ok) return broken();
    od::value& value = field.value();
    if (!(slot ? member(value, *slot, place) : skip(value))) return false;
  }
  return true;
}

bool Reader::member(od::value& v, const Slot& slot, const Place& place) {
  // Most members are text where text is wanted: read it without asking the kind
  // first. Any other kind is refused before the value is read, and is handled below.
  if (std::string* const* out = std::get_if<std::string*>(&slot.target)) {
    od::raw_json_string raw;
    if (v.get_raw_json_string().get(raw) == simdjson::SUCCESS) {
      return json::readString(raw.raw(), text_.data() + text_.size(), **out) != nullptr;
    }
  }
  od::json_type kind;
  if (v.type().get(kind)) return broken();
  if (kind == od::json_type::null) {
    bool isNull = false;
    if (v.is_null().get(isNull) || !isNull) return broken();
    // The later of two equal members wins, so null empties what an earlier one set.
    std::visit([](auto* t) { *t = {}; }, slot.target);
    return true;
  }
  auto mismatched = [&]() {
    mismatchField(kindName(kind), slot, place);
    return skip(v);
  };
  switch (slot.target.index()) {
    case 0:  // text was read above
      return mismatched();
    case 1: {
      if (kind != od::json_type::number) return mismatched();
      // The parser reads exactly the JSON number syntax up to the token's end, so
      // a number it reads needs no check of its own; one it refuses is left unread
      // and looked at here.
      int64_t n = 0;
      if (v.get_int64().get(n) == simdjson::SUCCESS) {
        *std::get<1>(slot.target) = n;
        return true;
      }
      std::string_view token = trimSpace(v.raw_json_token());
      if (!json::isNumber(token)) return broken();
      auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), n);
      // Only an integer literal fits: 2.0 and 2e0 are numbers of another kind.
      if (ec != std::errc() || end != token.data() + token.size()) {
        mismatchField("number " + std::string(token), slot, place);
        return true;
      }
      *std::get<1>(slot.target) = n;
      return true;
    }
    case 2: {
      if (kind != od::json_type::number) return mismatched();
      // As for integers above.
      double d = 0;
      if (v.get_double().get(d) == simdjson::SUCCESS) {
        *std::get<2>(slot.target) = d;
        return true;
      }
      std::string_view token = trimSpace(v.raw_json_token());
      if (!json::isNumber(token)) return broken();
      mismatchField("number " + std::string(token), slot, place);  // beyond the range of a double
      return true;
    }
    default: {
      if (kind != od::json_type::object) return mismatched();
      std::optional<Canvas>& canvas = *std::get<3>(slot.target);
      canvas.emplace();
      auto slots = slotsOf(*canvas);
      return record(v, slots, Place{"Canvas", &place, slot.key});
    }
  }
}

// The body as the parser needs it: in place when it has the padding, else a
// padded copy; with invalid UTF-8 repaired.
class Parse {
 public:
  explicit Parse(const std::string& body) : body_(body) {}

  simdjson::error_code start(od::document& doc) {
    simdjson::error_code e = iterate(body_, doc);
    if (e == simdjson::UTF8_ERROR) {
      // Validation is part of the parser's first stage and costs next to nothing;
      // only a body that fails it is copied and repaired.
      repaired_ = json::repairUTF8(body_, simdjson::SIMDJSON_PADDING);
      e = iterate(repaired_, doc);
    }
    return e;
  }
  // What the parser reads, which the positions it gives point into.
  std::string_view text() const { return text_; }

 private:
  simdjson::error_code iterate(const std::string& s, od::document& doc) {
    if (s.capacity() - s.size() >= simdjson::SIMDJSON_PADDING) {
      text_ = s;
      return parser_.iterate(simdjson::padded_string_view(s.data(), s.size(), s.capacity())).get(doc);
    }
    copy_ = simdjson::padded_string(s);
    text_ = copy_;
    return parser_.iterate(copy_).get(doc);
  }

  const std::string& body_;
  std::string_view text_;
  std::string repaired_;
  simdjson::padded_string copy_;
  // One parser per thread, kept for the next body: its buffers are reused.
  static od::parser& sharedParser() {
    static thread_local od::parser parser;
    return parser;
  }
  od::parser& parser_ = sharedParser();
};

Error faultOf(const std::string& body, simdjson::error_code code) {
  if (auto fault = json::findFault(body)) return Error(*fault);
  // Valid JSON that the parser still refused: only its own limits are left.
  std::string text = "cannot read body: ";
  text += simdjson::error_message(code);
  return Error(text);
}

// Parses `body`, whose root value must be of kind `want` (or null) for a target
// named `type`, and hands that root to `root(value, reader)`, which reads it and
// returns false when the body is broken. Then the body must be at its end.
template <class Root>
Status decodeBody(const std::string& body, od::json_type want, std::string_view type, Root&& root) {
  Parse parse(body);
  od::document doc;
  if (simdjson::error_code e = parse.start(doc)) return faultOf(body, e);
  Reader reader(parse.text());
  od::json_type kind;
  std::string_view rootToken;
  if (simdjson::error_code e = doc.type().get(kind)) return faultOf(body, e);
  if (simdjson::error_code e = doc.raw_json_token().get(rootToken)) return faultOf(body, e);
  bool whole = true;
  if (kind == want) {
    od::value value;
    if (simdjson::error_code e = doc.get_value().get(value)) return faultOf(body, e);
    if (!root(value, reader)) return faultOf(body, simdjson::TAPE_ERROR);
    const char* rest = nullptr;
    whole = doc.current_location().get(rest) == simdjson::OUT_OF_BOUNDS;
  } else {
    // null, which leaves the target empty, or a mismatch: either way checked here,
    // trailing bytes included, as the parser never reads it.
    if (kind != od::json_type::null) reader.mismatchValue(kind, type);
    whole = reader.lastFrom(rootToken.data());
  }
  if (!whole) return faultOf(body, simdjson::TRAILING_CONTENT);
  if (const auto& m = reader.firstMismatch()) return Error(*m);
  return {};
}

template <class R>
bool readRecord(od::value& v, Reader& reader, R& out) {
  auto slots = slotsOf(out);
  return reader.record(v, slots, Place{nameOf(&out), nullptr, {}});
}

template <class R>
Status decodeRecord(const std::string& body, R& out) {
  out = R{};
  return decodeBody(body, od::json_type::object, nameOf(&out),
                    [&](od::value& v, Reader& reader) { return readRecord(v, reader, out); });
}

// Asks the system to back the untouched memory at `p` with huge pages: a large
// list touches tens of megabytes, and taking them a page at a time costs more
// than decoding into them.
void preferHugePages(void* p, size_t bytes) {
  constexpr uintptr_t kHuge = 2 << 20;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Calls `element(value, kind)` for each element of the array `v`; false when the
// body is broken.
template <class T, class Element>
bool readArray(od::value& v, Reader& reader, std::vector<T>& items, Element&& element) {
  od::array array;
  if (v.get_array().get(array)) return reader.broken();
  // Counting the elements first would cost another walk over the body, and letting
  // the vector double would hold two copies at the end. Instead the first elements
  // tell the typical size of one, and room is made for what the rest of the body
  // can hold at that size, with a margin: capacity never written costs no memory.
  constexpr size_t kSample = 32;
  const char* first = nullptr;
  for (auto item : array) {
    if (item.error()) return reader.broken();
    od::value& value = item.value_unsafe();
    od::json_type kind;
    if (value.type().get(kind)) return reader.broken();
    if (items.size() <= kSample) {
      const char* at = value.raw_json_token().data();
      if (!first) first = at;
      if (items.size() == kSample) {
        size_t each = static_cast<size_t>(at - first) / kSample + 1;
        size_t rest = static_cast<size_t>(reader.text().data() + reader.text().size() - at);
        items.reserve(kSample + rest / each + rest / each / 4 + 1);
        preferHugePages(items.data() + items.size(), (items.capacity() - items.size()) * sizeof(T));
      }
    }
    if (!element(value, kind)) return false;
  }
  return true;
}

// A list of `R`, or of delegations when `R` is Delegation.
template <class R>
Status decodeList(const std::string& body, List<R>& out) {
  out = List<R>{};
  out.absent = true;
  std::string_view name = nameOf(static_cast<R*>(nullptr));
  std::string type = "[]" + std::string(name);
  return decodeBody(body, od::json_type::array, type, [&](od::value& v, Reader& reader) {
    out.absent = false;
    return readArray(v, reader, out.items, [&](od::value& value, od::json_type kind) {
      R& item = out.items.emplace_back();
      if (kind != od::json_type::object && kind != od::json_type::null) reader.mismatchValue(kind, name);
      if constexpr (std::is_same_v<R, Delegation>) {
        // Kept as written, never interpreted.
        const char* start = value.raw_json_token().data();
        size_t end = 0;
        if (!reader.skipFrom(start, &end)) return false;
        item.json.assign(start, reader.text().data() + end);
        return true;
      } else {
        if (kind == od::json_type::object) return readRecord(value, reader, item);
        return reader.skip(value);
      }
    });
  });
}

}  // namespace

Status decode(const std::string& body, List<Workspace>& out) { return decodeList(body, out); }
Status decode(const std::string& body, Workspace& out) { return decodeRecord(body, out); }
Status decode(const std::string& body, List<Agent>& out) { return decodeList(body, out); }
Status decode(const std::string& body, Agent& out) { return decodeRecord(body, out); }
Status decode(const std::string& body, PlatformHealth& out) { return decodeRecord(body, out); }

Status decode(const std::string& body, List<Delegation>& out) { return decodeList(body, out); }

Status decodeTextRecord(const std::string& body, std::span<const TextField> fields, std::string_view name) {
  std::vector<Slot> slots;
  slots.reserve(fields.size());
  for (const TextField& f : fields) {
    f.target->clear();
    slots.push_back(Slot{f.key, f.target});
  }
  return decodeBody(body, od::json_type::object, name,
                    [&](od::value& v, Reader& reader) { return reader.record(v, slots, Place{name, nullptr, {}}); });
}

}  // namespace tarn::client
