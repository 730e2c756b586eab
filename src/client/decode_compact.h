#pragma once
// The quick way of the decoder's reader for a record laid out as platforms
// write it (see Reader::compactRecord): members in field order under their
// exact names, no blanks, values of their kinds.

#include "client/decode_reader.h"

namespace tarn::client::reading {

template <class R>
bool Reader::compactRecord(R& out) {
  Compact c;
  const char* p = p_;
  if (!compactObject(p, out, c)) {
    out = R{};
    return false;
  }
  p_ = p;
  for (size_t i = 0; i < c.count; ++i) {
    std::string_view& text = *c.texts[i];
    text = moveDown(text.data(), text.size());
  }
  return true;
}

template <class R>
bool Reader::compactObject(const char*& p, R& out, Compact& c) {
  ++p;  // the opening brace
  bool closed = p < end_ && *p == '}';
  if (closed) ++p;
  bool ok = [&]<size_t... I>(std::index_sequence<I...>) {
    return (compactMember<R, I>(p, out, c, closed) && ...);
  }
  (std::make_index_sequence<std::size(Described<R>::fields)>());
  // Not closed after the last field: a member out of order, unknown or twice.
  return ok && closed;
}

template <class R, size_t I>
bool Reader::compactMember(const char*& p, R& out, Compact& c, bool& closed) {
  if (closed) return true;
  // `"key":`, past the comma the encoded key begins with.
  const char* key = keyOf<R, I>.bytes.data() + 1;
  constexpr size_t size = Described<R>::fields[I].key.size() + 3;
  if (end_ - p < static_cast<ptrdiff_t>(size) || !sameBytes(p, key, size)) return true;
  p += size;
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

template <class Number>
bool Reader::compactNumber(const char*& p, Number& out) {
  constexpr bool integer = std::is_same_v<Number, int64_t>;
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
  return true;
}

}  // namespace tarn::client::reading
