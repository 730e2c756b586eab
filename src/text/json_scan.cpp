#include "text/json_scan.h"

#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "text/utf8.h"
#include "text/words.h"
#include "util/ascii.h"
#include "util/padded_bytes.h"

namespace tarn::text::json {

namespace {

// Bytes from 0x80 up are negative as signed bytes, so one comparison finds the
// control characters and the non-ASCII bytes alike.
bool isSpecial(char c) { return c == '"' || c == '\\' || static_cast<signed char>(c) < 0x20; }

#ifdef __SSE2__
constexpr ptrdiff_t step = 16;

// The offset of the first of the `step` bytes at `p` that isSpecial, or `step`.
ptrdiff_t firstSpecial(const char* p) {
  const __m128i quote = _mm_set1_epi8('"'), escape = _mm_set1_epi8('\\'), space = _mm_set1_epi8(0x20);
  __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, escape)),
                                 _mm_cmplt_epi8(chunk, space));
  int hit = _mm_movemask_epi8(special);
  return hit ? __builtin_ctz(static_cast<unsigned>(hit)) : step;
}
#else
constexpr ptrdiff_t step = 8;

ptrdiff_t firstSpecial(const char* p) {
  // A borrow can flag a byte above a true hit, never below one: the lowest flag
  // is always a true hit.
  constexpr uint64_t ones = everyByte, highs = highBits;
  uint64_t w = load8(p);
  uint64_t q = w ^ (ones * '"'), b = w ^ (ones * '\\');
  uint64_t hit = ((q - ones) & ~q & highs) | ((b - ones) & ~b & highs) | ((w - ones * 0x20) & ~w & highs) |
                 (w & highs);
  return hit ? __builtin_ctzll(hit) >> 3 : step;
}
#endif

static_assert(PaddedBytes::padding >= step, "a padded scan loads whole chunks across the end");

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
const char* findPlainEnd(const char* p, const char* end) {
  if constexpr (tail == Tail::padded) {
    for (; p < end; p += step) {
      ptrdiff_t k = firstSpecial(p);
      if (k < step) return std::min(p + k, end);
    }
    return end;
  } else {
    for (; end - p >= step; p += step) {
      ptrdiff_t k = firstSpecial(p);
      if (k < step) return p + k;
    }
    while (p < end && !isSpecial(*p)) ++p;
    return p;
  }
}

template <Tail tail>
StringStop readString(const char* p, const char* end, std::string* out) {
  auto put = [&](char c) {
    if (out) *out += c;
  };
  for (;;) {
    const char* plain = findPlainEnd<tail>(p, end);
    if (out) out->append(p, plain);
    p = plain;
    if (p == end) return {end, StringFault::end};
    char c = *p;
    if (c == '"') return {p + 1};
    if (static_cast<unsigned char>(c) < 0x20) return {p, StringFault::control};
    ++p;
    if (c != '\\') {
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
        rune = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
               (static_cast<char32_t>(low) - 0xDC00);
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

template const char* findPlainEnd<Tail::exact>(const char*, const char*);
template const char* findPlainEnd<Tail::padded>(const char*, const char*);
template StringStop readString<Tail::exact>(const char*, const char*, std::string*);
template StringStop readString<Tail::padded>(const char*, const char*, std::string*);

}  // namespace tarn::text::json
