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

#include <memory>
#include <string_view>

#include "util/error.h"
#include "util/sink.h"

struct jq_state;

namespace tarn::text {

class JqFilter {
 public:
  // The failure's text is jq's own account of the first error, without its
  // "jq: error: " lead.
  static Result<JqFilter> compile(std::string_view expression);

  // Runs the program on the JSON text `json`. Results already produced are
  // written before a runtime error ends the run: "jq: error: <message>".
  Status run(std::string_view json, Sink& out) const;

 private:
  struct Teardown {
    void operator()(jq_state* jq) const;
  };
  explicit JqFilter(jq_state* jq) : jq_(jq) {}
  std::unique_ptr<jq_state, Teardown> jq_;
};

}  // namespace tarn::text
