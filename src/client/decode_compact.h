#pragma once
// The quick way of the decoder's reader for a record laid out as platforms
// write it (see Reader::compactRecord): members in field order under their
// exact names, no blanks, values of their kinds.

#include "client/decode_reader.h"

namespace tarn::client::reading {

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

}  // namespace tarn::client::reading
