#pragma once
// Byte-level pieces of JSON reading: checking the values a reader skips,
// describing a syntax fault in the words a reader expects ("invalid character 'x'
// after array element"), decoding string contents and repairing invalid UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace tarn::client::json {

// JSON's white space.
inline bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Scans the one JSON value that starts exactly at `pos` in `text`, to any depth and
// with numbers of any length. On success sets `pos` just past it and returns true;
// on a fault returns false and, when `fault` is given, describes it there.
bool scanValue(std::string_view text, size_t& pos, std::string* fault);

// Where the JSON number that starts at `p` ends, reading no further than `end`.
// On a fault, `end` is where it lies and `fault` the context that describes it
// (see faultAt).
struct NumberEnd {
  const char* end;
  const char* fault = nullptr;
};
NumberEnd scanNumber(const char* p, const char* end);

// The description of a fault at the start of `rest`, the text from the faulty
// byte on: "unexpected end of JSON input" when it is empty, else "invalid
// character 'x' " followed by `context`, such as "after array element".
std::string faultAt(std::string_view rest, std::string_view context);

// The first byte from `p` on that a plain string cannot hold as it stands: a
// quote, a backslash, a control character or a byte of a non-ASCII character;
// `end` when none comes first. Reads up to 15 bytes past `end`, which must be
// readable.
const char* findPlainEnd(const char* p, const char* end);

// Decodes the string whose contents start at `p` (just after the opening quote)
// into `out`, replacing what it held: escapes are decoded and a lone surrogate
// escape becomes U+FFFD. Returns the position after the closing quote, or nullptr
// when an escape is malformed or `end` comes first. Reads up to 16 bytes past `end`,
// which must be readable.
const char* readString(const char* p, const char* end, std::string& out);

// True when the member name `key` (decoded) equals `name`, a lower-case ASCII key,
// ignoring letter case by Unicode's simple case folding (so "ID", and even
// "\u017F" for 's', match).
bool equalFold(std::string_view key, std::string_view name);

// Replaces each byte of `text` that is not part of valid UTF-8 with U+FFFD.
void repairUTF8(std::string& text);

}  // namespace tarn::client::json
