#pragma once
// The platform reader's side of JSON scanning: checking the values a reader skips,
// describing a syntax fault in the words a reader expects ("invalid character 'x'
// after array element"), matching member names and repairing invalid UTF-8. The
// lexical core it builds on is text/json_scan.h.

#include <cstddef>
#include <string>
#include <string_view>

#include "text/json_scan.h"

namespace tarn::client::json {

// Scans the one JSON value that starts exactly at `pos` in `text`, to any depth and
// with numbers of any length. On success sets `pos` just past it and returns true;
// on a fault returns false and, when `fault` is given, describes it there.
bool scanValue(std::string_view text, size_t& pos, std::string* fault);

// The description of a fault at the start of `rest`, the text from the faulty
// byte on: "unexpected end of JSON input" when it is empty, else "invalid
// character 'x' " followed by `context`, such as "after array element".
std::string faultAt(std::string_view rest, std::string_view context);

// The context in which faultAt describes a fault the lexical core reports.
std::string_view contextOf(text::json::NumberFault fault);
std::string_view contextOf(text::json::StringFault fault);

// True when the member name `key` (decoded) equals `name`, a lower-case ASCII key,
// ignoring letter case by Unicode's simple case folding (so "ID", and even
// "\u017F" for 's', match).
bool equalFold(std::string_view key, std::string_view name);

// Replaces each byte of `text` that is not part of valid UTF-8 with U+FFFD.
void repairUTF8(std::string& text);

}  // namespace tarn::client::json
