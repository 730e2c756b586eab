#pragma once
// Byte-level reading of JSON text beside the fast parser, which looks only at what
// it is asked for: checking the values it skips, describing a syntax fault in the
// words a reader expects ("invalid character 'x' after array element"), decoding
// string contents and repairing invalid UTF-8.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarn::client::json {

// Scans the one JSON value that starts exactly at `pos` in `text`, to any depth and
// with numbers of any length. On success sets `pos` just past it and returns true;
// on a fault returns false and, when `fault` is given, describes it there.
bool scanValue(std::string_view text, size_t& pos, std::string* fault);

// The first fault that keeps `body` from being exactly one JSON value with
// optional white space around it, or nothing when it is one.
std::optional<std::string> findFault(std::string_view body);

// True for the bytes that may follow a complete value in valid JSON.
inline bool endsValue(char c) {
  return c == ',' || c == ']' || c == '}' || c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// True when `token` is exactly one JSON number, of any length.
bool isNumber(std::string_view token);

// Decodes the string whose contents start at `p` (just after the opening quote)
// into `out`, replacing what it held: escapes are decoded and a lone surrogate
// escape becomes U+FFFD. Returns the position after the closing quote, or nullptr
// when an escape is malformed or `end` comes first. Reads up to 16 bytes past `end`,
// which the parser's padding provides.
const char* readString(const char* p, const char* end, std::string& out);

// True when the member name `key` (decoded) equals `name`, a lower-case ASCII key,
// ignoring letter case by Unicode's simple case folding (so "ID", and even
// "\u017F" for 's', match).
bool equalFold(std::string_view key, std::string_view name);

// `body` with each byte that is not part of valid UTF-8 replaced by U+FFFD, with
// `padding` bytes of spare capacity.
std::string repairUTF8(std::string_view body, size_t padding);

}  // namespace tarn::client::json
