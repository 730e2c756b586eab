#pragma once
// The one JSON encoder: compact output (no white space), HTML-sensitive characters
// escaped (<, >, & as \u003c, \u003e, \u0026; U+2028/U+2029 as escapes), control
// characters as \b \f \n \r \t or \u00XX, invalid UTF-8 as \ufffd, floats in the
// shortest form that reads back, plain for 1e-6 <= |x| < 1e21, else 1e+21 / 1e-7.
// Output is buffered and handed to the sink in large pieces.

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "util/sink.h"

namespace tarn::text {

// A member name that needs no escaping, encoded when the program is compiled:
// the comma that separates it from the member before, its quotes and the colon
// (`,"id":`), so that writing it is one copy of a known size, from the first
// byte or the second (a last byte of padding lets both copy the same number). A
// name that would need escaping does not compile.
template <size_t N>
struct EncodedKey {
  std::array<char, N + 5> bytes{};

  consteval explicit EncodedKey(std::string_view name) {
    bytes[0] = ',';
    bytes[1] = '"';
    for (size_t i = 0; i < N; ++i) {
      char c = name[i];
      bool plain = c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
      if (!plain) throw "a member name encoded in advance must need no escaping";
      bytes[2 + i] = c;
    }
    bytes[N + 2] = '"';
    bytes[N + 3] = ':';
  }
};

class JsonWriter {
 public:
  explicit JsonWriter(Sink& out);
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  // The member name of the next value inside an object.
  void key(std::string_view name);
  template <size_t N>
  void key(const EncodedKey<N>& name) {
    // The comma goes with the name: copied from the first byte or the second.
    const char* from = name.bytes.data() + (comma_ ? 0 : 1);
    spillIfFull();
    std::memcpy(room(N + 4), from, N + 4);
    at_ += N + 3 + (comma_ ? 1 : 0);
    comma_ = false;
  }

  void string(std::string_view value);
  void integer(int64_t value);
  // NaN and infinities have no JSON text: they are written as null and make
  // `finish` fail with "json: unsupported value: NaN" (or +Inf, -Inf).
  void number(double value);
  void boolean(bool value);
  void null();
  // Copies an already-encoded JSON value as it stands.
  void raw(std::string_view json);

  // Writes out what is still buffered; returns the first write failure.
  Status finish();

 private:
  // Spills a full buffer, then writes the comma that separates this value from
  // the one before it, if any.
  void beforeValue();
  // Hands the buffer's bytes to the sink once they make a piece's worth.
  void spillIfFull() {
    if (static_cast<size_t>(at_ - buf_.get()) >= spillSize) flush();
  }
  // After a complete value: the next one inside the same container needs a comma.
  void afterValue() { comma_ = depth_ > 0; }
  // Where `n` more bytes go; `at_` then moves past what is actually written there.
  char* room(size_t n) {
    if (static_cast<size_t>(end_ - at_) < n) grow(n);
    return at_;
  }
  void grow(size_t n);
  void put(char c);
  void put(std::string_view bytes);
  void putString(std::string_view value);
  // Hands the buffered bytes to the sink, unless a write has failed before.
  void flush();

  // Output goes to the sink in pieces of about this size, so a large document is
  // never held whole in memory a second time. The buffer has room for the value
  // that crosses that size; only a longer one makes it grow.
  static constexpr size_t spillSize = 64 * 1024;
  static constexpr size_t bufferSize = spillSize + 4096;

  Sink& out_;
  // Output is written through `at_`, which runs from `buf_` towards `end_`: a
  // million short members cost a bounds check each rather than a string append.
  std::unique_ptr<char[]> buf_;
  char* at_;
  char* end_;
  // The nesting needs no stack: a comma is due exactly when a value was completed
  // inside the current container and nothing has opened or keyed since.
  size_t depth_ = 0;
  bool comma_ = false;
  std::string number_;  // scratch for the text of a float
  Status failure_;
};

// Appends the JSON number text of `value` (see above) to `out`.
void appendJsonNumber(std::string& out, double value);

// Beyond what JSON requires, the writer escapes these, so that what it writes
// can stand inside HTML.
inline constexpr char markupBytes[] = {'<', '>', '&'};

// Whether JsonWriter writes the string `text` as it stands between quotes,
// when `text` holds no quote, backslash, control character or non-ASCII byte
// (which it never writes as they stand): whether it holds no markup byte. At
// least 15 bytes that may be read follow it, so that it is read in chunks.
inline bool writesPlainAsItIs(std::string_view text) {
#ifdef __SSE2__
  for (size_t at = 0; at < text.size(); at += 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    __m128i marked = _mm_setzero_si128();
    for (char c : markupBytes) marked = _mm_or_si128(marked, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(c)));
    auto hits = static_cast<unsigned>(_mm_movemask_epi8(marked));
    if (text.size() - at < 16) hits &= (1u << (text.size() - at)) - 1;
    if (hits != 0) return false;
  }
  return true;
#else
  return text.find_first_of(std::string_view(markupBytes, sizeof markupBytes)) == std::string_view::npos;
#endif
}

// Whether JsonWriter writes the number `value` as `text`.
bool writesAs(int64_t value, std::string_view text);
bool writesAs(double value, std::string_view text);

}  // namespace tarn::text
