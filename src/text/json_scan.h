#pragma once
// The lexical core of reading JSON, shared by the reader of platform bodies and
// the reader of configuration files: white space, literals, numbers and strings
// with their escapes. Each scan says where it stopped and, on a fault, which one;
// the readers word faults in their own terms ("invalid character 'x' in string
// literal", "line 3, column 7: invalid escape").

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "text/words.h"
#include "util/padded_bytes.h"

namespace tarn::text::json {

// JSON's white space.
inline bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

inline const char* skipSpace(const char* p, const char* end) {
  while (p < end && isSpace(*p)) ++p;
  return p;
}

// The first byte from `p` on where the text up to `end` stops spelling `word`;
// `p + word.size()` when it spells all of it.
inline const char* matchLiteral(const char* p, const char* end, std::string_view word) {
  for (char c : word) {
    if (p == end || *p != c) return p;
    ++p;
  }
  return p;
}

// How much a scan may read past `end`: nothing, or the room a PaddedBytes keeps
// after its bytes, which lets it load whole words across the end.
enum class Tail : uint8_t { exact, padded };

enum class NumberFault : uint8_t {
  none,
  integer,   // no digit after the minus sign
  fraction,  // no digit after the decimal point
  exponent,  // no digit in the exponent
};

struct NumberStop {
  const char* at;  // just past the number, or the byte where a digit is missing
  NumberFault fault = NumberFault::none;
};

// Scans the JSON number that starts at `p`, a minus sign or a digit before
// `end`. A leading zero ends the integer part: what follows it is left to the
// reader.
NumberStop scanNumber(const char* p, const char* end);

enum class StringFault : uint8_t {
  none,
  end,       // the text ends before the closing quote
  control,   // a control character, which a string must escape
  escape,    // a backslash before a byte that starts no escape
  hexDigit,  // a \u escape without four hexadecimal digits
};

struct StringStop {
  const char* at;  // just past the closing quote, or the faulty byte (`end` when the text ends first)
  StringFault fault = StringFault::none;
  const char* digits = nullptr;  // for hexDigit: where the escape's digits begin
};

namespace detail {

// Bytes from 0x80 up are negative as signed bytes, so one comparison finds the
// control characters and the non-ASCII bytes alike.
inline bool isSpecial(char c) { return c == '"' || c == '\\' || static_cast<signed char>(c) < 0x20; }

#ifdef __SSE2__
constexpr ptrdiff_t step = 16;

// The offset of the first of the `step` bytes at `p` that isSpecial, or `step`.
inline ptrdiff_t firstSpecial(const char* p) {
  const __m128i quote = _mm_set1_epi8('"'), escape = _mm_set1_epi8('\\'), space = _mm_set1_epi8(0x20);
  __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, escape)),
                                 _mm_cmplt_epi8(chunk, space));
  int hit = _mm_movemask_epi8(special);
  return hit ? __builtin_ctz(static_cast<unsigned>(hit)) : step;
}
#else
constexpr ptrdiff_t step = 8;

inline ptrdiff_t firstSpecial(const char* p) {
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

}  // namespace detail

// The first byte from `p` on that a string cannot hold as it stands: a quote, a
// backslash, a control character or a byte of a non-ASCII character; `end` when
// none comes first. Inline: the readers of bodies ask it of every string.
template <Tail tail>
inline const char* findPlainEnd(const char* p, const char* end) {
  using detail::firstSpecial;
  using detail::step;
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
    while (p < end && !detail::isSpecial(*p)) ++p;
    return p;
  }
}

// Reads the string whose contents start at `p`, just after the opening quote, up
// to its closing quote, and appends its text to `out` unless that is null:
// escapes decoded, a \u escape of a surrogate without its partner as U+FFFD, other
// bytes as they are.
template <Tail tail>
StringStop readString(const char* p, const char* end, std::string* out);

}  // namespace tarn::text::json
