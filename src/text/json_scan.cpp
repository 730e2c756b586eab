/*
 * Finds the ends of JSON numbers and strings for readers that word their own errors, returning a
 * position and a fault kind instead of a message. Numbers are only delimited, not converted.
 * Strings alternate between runs of plain bytes, found by findPlainEnd and appended whole, and
 * single bytes or escapes handled one at a time.
 */
#include "text/json_scan.h"

#include <algorithm>
#include "text/utf8.h"
#include "text/words.h"
#include "util/ascii.h"
#include "util/padded_bytes.h"

namespace tarn::text::json {

namespace {

// The value of the four hexadecimal digits at `p`, or -1 when `end` or another
// byte comes first.
long hex4(const char* p, const char* end) {
  if (end - p < 4) return -1;
  long v = 0;
  for (int i = 0; i < 4; ++i) {
    int h = hexValue(p[i]);
    if (h < 0) return -1;
    v = v << 4 | h;
  }
  return v;
}

}  // namespace

// Reads *p unchecked, so p must be before end. Each part needs a digit: "1.e5" stops at the 'e'
// with a fraction fault.
NumberStop scanNumber(const char* p, const char* end) {
  auto digits = [&] {
    while (p < end && isDigit(*p)) ++p;
  };
  if (*p == '-') {
    ++p;
    if (p == end || !isDigit(*p)) return {p, NumberFault::integer};
  }
  if (*p == '0') {
    ++p;
  } else {
    digits();
  }
  if (p < end && *p == '.') {
    ++p;
    if (p == end || !isDigit(*p)) return {p, NumberFault::fraction};
    digits();
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !isDigit(*p)) return {p, NumberFault::exponent};
    digits();
  }
  return {p};
}

template <Tail tail>
StringStop readString(const char* p, const char* end, std::string* out) {
  auto put = [&](char c) {
    if (out) *out += c;
  };
  for (;;) {
    const char* plain = findPlainEnd<tail>(p, end);
    // Appended before the stop is examined, so after a fault `out` still holds the text read up to
    // there.
    if (out) out->append(p, plain);
    p = plain;
    if (p == end) return {end, StringFault::end};
    char c = *p;
    if (c == '"') return {p + 1};
    if (static_cast<unsigned char>(c) < 0x20) return {p, StringFault::control};
    ++p;
    if (c != '\\') {
      // Copied without a UTF-8 check; malformed bytes pass through unchanged.
      put(c);  // a byte of a non-ASCII character
      continue;
    }
    if (p == end) return {end, StringFault::end};
    c = *p++;
    switch (c) {
      case '"':
      case '\\':
      case '/': put(c); continue;
      case 'b': put('\b'); continue;
      case 'f': put('\f'); continue;
      case 'n': put('\n'); continue;
      case 'r': put('\r'); continue;
      case 't': put('\t'); continue;
      case 'u': break;
      default: return {p - 1, StringFault::escape};
    }
    long unit = hex4(p, end);
    if (unit < 0) {
      const char* bad = p;
      while (bad < end && bad - p < 4 && hexValue(*bad) >= 0) ++bad;
      return {bad, StringFault::hexDigit, p};
    }
    p += 4;
    char32_t rune = static_cast<char32_t>(unit);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A high surrogate takes a low one from a directly following escape; without
      // one it stands alone, and the following escape is read on its own.
      long low = (end - p >= 2 && p[0] == '\\' && p[1] == 'u') ? hex4(p + 2, end) : -1;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        rune = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
               (static_cast<char32_t>(low) - 0xDC00);
        // Skips the second escape whole: backslash, 'u' and four digits.
        p += 6;
      } else {
        rune = 0xFFFD;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      rune = 0xFFFD;
    }
    if (out) appendRune(*out, rune);
  }
}

// The template's body is in this source file, so other sources can link only against the two forms
// instantiated here.
template StringStop readString<Tail::exact>(const char*, const char*, std::string*);
template StringStop readString<Tail::padded>(const char*, const char*, std::string*);

}  // namespace tarn::text::json
