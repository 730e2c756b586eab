/*
 * Walks a body's values with `p_` while the kept text is written behind it at `out_`. record()
 * reads an object member by member: key() finds the slot a name belongs to, and member() checks
 * the value's kind and stores it through the slot's target, calling record() again for a canvas.
 * Throughout, false means a syntax fault that ends the reading, whereas a mismatch is noted and
 * true returned, so that the rest of the body is still checked.
 */
#include "client/decode_reader.h"

namespace tarn::client::reading {

void Reader::noValue() { fail(p_ == end_ ? "" : "looking for beginning of value"); }

// scanValue counts from the start of rest(), so `pos` is a distance to add to `p_`. On a fault
// `p_` stays at the start of the value.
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
  // Moved even when the number is faulty, because fail() words the fault from the bytes at `p_`.
  p_ = n.at;
  return n.fault == text::json::NumberFault::none || fail(json::contextOf(n.fault));
}

bool Reader::readString(const char* contents) {
  scratch_.clear();
  text::json::StringStop s = text::json::readString<text::json::Tail::padded>(contents, end_, &scratch_);
  p_ = s.at;
  return s.fault == text::json::StringFault::none || fail(json::contextOf(s.fault));
}

// Plain text is moved down as it is; anything else is decoded into `scratch_` first, then copied
// to the same place if it fits.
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
  // The room is the bytes read less the bytes written. With 25 read and 8 written, 17 are free: a
  // repaired text of 9 bytes fits, while one of 18 would overwrite bytes not yet read and goes to
  // the store instead.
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
  // Comparing against the bytes left keeps the check for the closing quote inside the body.
  const size_t room = static_cast<size_t>(end_ - raw);
  size_t i = cursor;
  for (size_t n = 0; n < slots.size(); ++n, ++i) {
    if (i == slots.size()) i = 0;
    std::string_view k = slots[i].key;
    if (room > k.size() && raw[k.size()] == '"' && sameBytes(raw, k.data(), k.size())) {
      // May equal the number of slots; the next search then wraps to the first. If a member is
      // left out, the search just goes one slot further, and a name that matches nothing here
      // leaves the cursor alone.
      cursor = i + 1;
      found = &slots[i];
      p_ += k.size() + 2;
      return true;
    }
  }
  if (!readString(raw)) return false;
  found = nullptr;
  // Names written with escapes are matched here, now decoded. All slots are tried exactly before
  // any is tried without regard to case, so an exact name wins whatever the slot order.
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
  // An unknown name is no fault: `found` stays null and record() skips the value.
  return true;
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
    // Also reached after a comma, so a trailing one, as in `{"a":1,}`, fails here.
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
    // Text becomes empty, a number 0 and a canvas absent.
    std::visit([](auto* t) { *t = {}; }, slot.target);
    return true;
  }
  // The target keeps what it had, and the value is still checked as JSON while being stepped over.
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
                            // number() has already stepped past the token, so there is nothing
                            // left to skip, unlike in mismatched().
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
                          // Only a number too large gets here: 1e400 is a mismatch, while 1e-400
                          // reads as zero.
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
                          // A repeated canvas member starts afresh, so nothing of the earlier one
                          // is merged into it. The slots below point into this new value.
                          canvas.emplace();
                          auto slots = slotsOf(*canvas);
                          // The parent link lets a mismatch inside name its full path, built from
                          // the member's key rather than the canvas record's own name. Pointing at
                          // `place` is enough, as it outlives this nested call.
                          return record(slots, Place{Described<Canvas>::name, &place, slot.key});
                        },
                    },
                    slot.target);
}

}  // namespace tarn::client::reading
