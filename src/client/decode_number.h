#pragma once
// Reading the numbers of a body into the records' kinds: integers and short
// decimals the quick way, as positions and counts mostly are, every other
// number as the standard reading reads it, and the token of a number.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "text/json_scan.h"

namespace tarn::client::reading {

// The value of the integer literal `token` when it fits in 64 bits.
inline std::optional<int64_t> toInt64(std::string_view token) {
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
inline std::optional<ShortNumber> shortNumber(const char*& p, const char* end) {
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

inline std::optional<double> shortDecimal(std::string_view token) {
  const char* p = token.data();
  const char* end = p + token.size();
  std::optional<ShortNumber> n = shortNumber(p, end);
  if (!n || p != end) return std::nullopt;
  return n->value();
}

// The value of a JSON number `token` as a double, or nothing when it lies beyond
// the range of one. A number too small for a double reads as zero.
inline std::optional<double> toDouble(std::string_view token) {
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

// A number's token, when `p` starts one without fault.
inline std::optional<std::string_view> numberToken(const char*& p, const char* end) {
  if (p >= end || !(*p == '-' || (*p >= '0' && *p <= '9'))) return std::nullopt;
  text::json::NumberStop n = text::json::scanNumber(p, end);
  if (n.fault != text::json::NumberFault::none) return std::nullopt;
  std::string_view token(p, static_cast<size_t>(n.at - p));
  p = n.at;
  return token;
}

}  // namespace tarn::client::reading
