#pragma once
// JSON laid out for a person: indented by two spaces, one member or element a
// line, and coloured as jq colours by default (null bold dark grey, strings
// green, member names bold blue, brackets and separators bold). Every token is
// copied byte for byte, so the value read back is exactly the one given.

#include <string>
#include <string_view>

#include "util/error.h"

namespace tarn::text {

struct JsonLook {
  bool indent = false;  // without it, the tokens stay on one line with nothing between them
  bool color = false;   // with it, each token is wrapped in its colour's escape sequences
};

// The one JSON value that `json` holds (white space between tokens allowed) as
// `look` lays it out, with no line end after it. Text that is not one JSON value
// fails: "invalid JSON at byte <offset>".
Result<std::string> laidOutJSON(std::string_view json, JsonLook look);

}  // namespace tarn::text
