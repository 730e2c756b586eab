#pragma once
// The one JSON encoder: compact output (no white space), HTML-sensitive characters
// escaped (<, >, & as \u003c, \u003e, \u0026; U+2028/U+2029 as escapes), control
// characters as \b \f \n \r \t or \u00XX, invalid UTF-8 as \ufffd, floats in the
// shortest form that reads back, plain for 1e-6 <= |x| < 1e21, else 1e+21 / 1e-7.
// Output is buffered and handed to the sink in large pieces.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "util/sink.h"

namespace tarn::text {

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
  // After a complete value: the next one inside the same container needs a comma.
  void afterValue() { comma_ = depth_ > 0; }
  // Where `n` more bytes go; `at_` then moves past what is actually written there.
  char* room(size_t n);
  void grow(size_t n);
  void put(char c);
  void put(std::string_view bytes);
  void putString(std::string_view value);
  // Hands the buffered bytes to the sink, unless a write has failed before.
  void flush();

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

// Appends the JSON string literal of `value` (quotes included) to `out`.
void appendJsonString(std::string& out, std::string_view value);
// Appends the JSON number text of `value` (see above) to `out`.
void appendJsonNumber(std::string& out, double value);

}  // namespace tarn::text
