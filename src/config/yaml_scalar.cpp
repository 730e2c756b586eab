/*
 * Decides what kind of value unquoted YAML text stands for. `resolvePlainScalar` tries fixed
 * words, then integers, then floats, and falls back to text when a form does not match or its
 * number does not fit. `readsAsOtherKind` builds on that result and adds looser checks for older
 * rules, so a writer knows when to quote.
 */
#include "config/yaml_scalar.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "util/ascii.h"

namespace tarn::config {
namespace {

bool allOf(std::string_view s, bool (*pred)(char)) {
  // Without this a lone "-" would pass as a number, as nothing is left of it once the sign is
  // removed.
  if (s.empty()) return false;
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }
bool isHex(char c) { return hexValue(c) >= 0; }

bool oneOf(std::string_view s, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (s == w) return true;
  }
  return false;
}

std::string_view withoutSign(std::string_view s) {
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
  return s;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool isCoreFloat(std::string_view s) {
  s = withoutSign(s);
  size_t i = 0;
  size_t intDigits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++intDigits;
  size_t fracDigits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++fracDigits;
    // A lone "." is no number, though ".5" and "1." both are.
    if (intDigits == 0 && fracDigits == 0) return false;
  } else if (intDigits == 0) {
    return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t expDigits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == s.size();
}

// `std::from_chars` rejects a leading "+", so it is dropped first. It would also accept words such
// as "inf", so callers check the form beforehand. Out-of-range numbers such as 1e999 give nothing.
std::optional<Value> parseFloat(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double d = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return Value(d);
}

std::optional<Value> parseInteger(std::string_view digits, int base, bool negative) {
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  constexpr uint64_t maxPositive = std::numeric_limits<int64_t>::max();
  if (!negative && magnitude <= maxPositive) return Value(static_cast<int64_t>(magnitude));
  // The negative range reaches one further than the positive. For -9223372036854775808 the
  // magnitude is maxPositive + 1; subtracting it from zero in unsigned arithmetic wraps instead of
  // overflowing, and the cast gives the smallest int64_t.
  if (negative && magnitude <= maxPositive + 1) {
    return Value(static_cast<int64_t>(0 - magnitude));
  }
  return std::nullopt;
}

// Numbers in the older rules: 1_000, 0b101, 0777, 1:30 (base 60), 1.5e3.
bool looksNumeric(std::string_view s) {
  s = withoutSign(s);
  if (s.empty()) return false;
  bool startsLikeNumber = isDigit(s.front()) || (s.size() > 1 && s.front() == '.' && isDigit(s[1]));
  if (!startsLikeNumber) return false;
  // This accepts more than real numbers, for instance "1.2.3" or "12ab". The writer then merely
  // adds quotes that were not strictly needed.
  for (char c : s) {
    if (!(isHex(c) || c == '_' || c == '.' || c == ':' || c == 'x' || c == 'X' || c == 'o' || c == 'O' ||
          c == 'b' || c == 'B' || c == '+' || c == '-')) {
      return false;
    }
  }
  return true;
}

// 2001-12-14, 2001-12-14t21:59:43.10-05:00, 2001-12-14 21:59:43.10 -5
bool looksLikeTimestamp(std::string_view s) {
  size_t i = 0;
  // Takes at most `max` digits from position `i` and tells whether there were at least `min`. Each
  // `s[i++]` below then steps over the hyphen it checks.
  auto digits = [&](size_t min, size_t max) {
    size_t n = 0;
    while (i < s.size() && isDigit(s[i]) && n < max) ++i, ++n;
    return n >= min;
  };
  if (!digits(4, 4) || i >= s.size() || s[i++] != '-') return false;
  if (!digits(1, 2) || i >= s.size() || s[i++] != '-') return false;
  if (!digits(1, 2)) return false;
  return i == s.size() || s[i] == 'T' || s[i] == 't' || s[i] == ' ' || s[i] == '\t';
}

}  // namespace

Value resolvePlainScalar(std::string_view text) {
  if (oneOf(text, {"", "~", "null", "Null", "NULL"})) return Null{};
  if (oneOf(text, {"true", "True", "TRUE"})) return true;
  if (oneOf(text, {"false", "False", "FALSE"})) return false;
  std::string_view unsigned_ = withoutSign(text);
  bool negative = !text.empty() && text.front() == '-';
  // Leading zeros stay decimal, so 0777 is 777. Digits too large for int64_t are tried as a float:
  // 9223372036854775808 becomes about 9.22e18.
  if (allOf(unsigned_, isDigit)) {
    if (std::optional<Value> i = parseInteger(unsigned_, 10, negative)) return *i;
    if (std::optional<Value> f = parseFloat(text)) return *f;
    return std::string(text);
  }
  // The prefix must come first, so a signed "-0o17" or "-0x1F" ends up as text. Values beyond
  // int64_t also stay text here, with no float fallback.
  if (text.size() > 2 && text.substr(0, 2) == "0o" && allOf(text.substr(2), isOctal)) {
    if (std::optional<Value> i = parseInteger(text.substr(2), 8, false)) return *i;
    return std::string(text);
  }
  if (text.size() > 2 && text.substr(0, 2) == "0x" && allOf(text.substr(2), isHex)) {
    if (std::optional<Value> i = parseInteger(text.substr(2), 16, false)) return *i;
    return std::string(text);
  }
  if (oneOf(unsigned_, {".inf", ".Inf", ".INF"})) {
    double inf = std::numeric_limits<double>::infinity();
    return negative ? -inf : inf;
  }
  if (oneOf(text, {".nan", ".NaN", ".NAN"})) return std::numeric_limits<double>::quiet_NaN();
  // A number of the right form that does not fit a double falls through to text.
  if (isCoreFloat(text)) {
    if (std::optional<Value> f = parseFloat(text)) return *f;
  }
  return std::string(text);
}

bool readsAsOtherKind(std::string_view text) {
  if (!std::holds_alternative<std::string>(resolvePlainScalar(text).data)) return true;
  if (oneOf(text, {"y", "Y", "yes", "Yes", "YES", "n", "N", "no", "No", "NO", "on", "On", "ON", "off", "Off",
                   "OFF", "<<", "="})) {
    return true;
  }
  return looksNumeric(text) || looksLikeTimestamp(text);
}

}  // namespace tarn::config
