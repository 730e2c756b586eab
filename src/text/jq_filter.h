#pragma once
// A jq program over one JSON document: results one a line, strings as raw text,
// everything else as compact JSON written by our own JsonWriter, so that the
// bytes follow the same escaping rules as the program's JSON output (and, on a
// terminal or in colour, laid out as that output is).
//
// jq holds numbers as doubles: integers are exact up to 2^53 and are written
// without a fraction; beyond that they come out as the nearest double, in the
// JsonWriter's number form. Infinities become the largest finite double of that
// sign and NaN becomes null, as jq writes them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "text/json_writer.h"
#include "util/error.h"
#include "util/sink.h"

struct jq_state;

namespace tarn::text {

// The program's input built value by value, with no JSON text in between: the
// calls are JsonWriter's, so one encoder serves both. A number without a JSON
// text (NaN, an infinity) is the same failure as the writer's.
class JqInput {
 public:
  JqInput();
  ~JqInput();
  JqInput(const JqInput&) = delete;
  JqInput& operator=(const JqInput&) = delete;

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view name);
  template <size_t N>
  void key(const EncodedKey<N>& name) {
    key(std::string_view(name.bytes.data() + 2, N));
  }
  void string(std::string_view value);
  void integer(int64_t value);
  void number(double value);
  void boolean(bool value);
  void null();

 private:
  friend class JqFilter;
  struct Values;
  std::unique_ptr<Values> values_;
};

class JqFilter {
 public:
  // The failure's text is jq's own account of the first error, without its
  // "jq: error: " lead.
  static Result<JqFilter> compile(std::string_view expression);

  // Runs the program on the JSON text `json`. Results already produced are
  // written before a runtime error ends the run: "jq: error: <message>".
  Status run(std::string_view json, Sink& out) const;
  // Runs the program on the one value that `build` makes.
  Status run(const std::function<void(JqInput&)>& build, Sink& out) const;

  // Whether the program begins by taking the top-level array apart (`.[]`,
  // `.[].id`, `.[] | ...`): then its results on an array are its results on
  // each element alone in an array, one element after another, and
  // `runEach` gives them holding only one element at a time.
  bool takesElementsApart() const { return elementwise_; }
  // The program on each of `count` elements in turn, `element(i, in)` building
  // element i as the one member of an array; it stops where a run on the whole
  // array would: at an error or a halt.
  Status runEach(size_t count, const std::function<void(size_t, JqInput&)>& element, Sink& out) const;

 private:
  struct Teardown {
    void operator()(jq_state* jq) const;
  };
  explicit JqFilter(jq_state* jq) : jq_(jq) {}
  std::unique_ptr<jq_state, Teardown> jq_;
  bool elementwise_ = false;
};

}  // namespace tarn::text
