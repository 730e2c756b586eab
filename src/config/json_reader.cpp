/*
 * Decodes one JSON object into a Mapping by recursive descent over a view of the bytes. The
 * parsing methods share one cursor, `pos`, and each moves it past what it has read; `value` and
 * `object` call each other for nested containers, while single tokens are left to the text::json
 * scanners. A failure travels up as a false return, with its message kept in `problem`. The
 * message takes its position from the cursor, so the cursor must stand at the place to be told
 * before `failHere` is called. `readJSON` starts the descent, refuses trailing data and turns the
 * message into an Error.
 */
#include <charconv>
#include <cmath>
#include <string>

#include "config/readers.h"
#include "text/json_scan.h"
#include "util/ascii.h"

namespace tarn::config {
namespace {

namespace lex = text::json;

struct JsonParser {
  std::string_view s;
  size_t pos = 0;
  std::string problem;

  // The first message stays and later calls do not overwrite it. The constant false lets a caller
  // report and give up in one statement.
  bool fail(std::string what) {
    if (problem.empty()) problem = std::move(what);
    return false;
  }

  bool failHere(const std::string& what) {
    size_t line = 1;
    size_t column = 1;
    for (size_t i = 0; i < pos && i < s.size(); ++i) {
      if (s[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    return fail("line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what);
  }

  const char* at() const { return s.data() + pos; }
  const char* end() const { return s.data() + s.size(); }
  void moveTo(const char* p) { pos = static_cast<size_t>(p - s.data()); }

  void skipSpace() { moveTo(lex::skipSpace(at(), end())); }

  bool unexpected() {
    if (pos >= s.size()) return failHere("unexpected end of input");
    return failHere(std::string("unexpected character '") + s[pos] + "'");
  }

  bool literal(std::string_view word) {
    const char* stop = lex::matchLiteral(at(), end(), word);
    // The cursor has not moved yet, so a misspelt word such as trux is reported at its first
    // letter.
    if (stop != at() + word.size()) return unexpected();
    moveTo(stop);
    return true;
  }

  bool string(std::string& out) {
    // The + 1 steps over the opening quote, which callers must have seen at the cursor already.
    lex::StringStop r = lex::readString<lex::Tail::exact>(at() + 1, end(), &out);
    moveTo(r.at);
    switch (r.fault) {
      case lex::StringFault::none: return true;
      case lex::StringFault::end: return failHere("unterminated string");
      case lex::StringFault::control: return failHere("control character in string");
      case lex::StringFault::escape: return failHere("invalid escape");
      case lex::StringFault::hexDigit:
        // Fewer than four bytes left is told as such; a bad digit by the place after it.
        if (end() - r.digits < 4) {
          moveTo(r.digits);
          return failHere("short \\u escape");
        }
        ++pos;
        return failHere("invalid \\u escape");
    }
    return false;
  }

  bool number(Value& out) {
    const size_t start = pos;
    lex::NumberStop n = lex::scanNumber(at(), end());
    // A missing integer part, or one with a leading zero, is told at the start.
    bool leadingZero = n.fault == lex::NumberFault::none && n.at != end() && isDigit(*n.at);
    // The cursor still stands on the first byte of the number here. For 01 the scan ends without a
    // fault in front of the 1, which is what `leadingZero` catches.
    if (n.fault == lex::NumberFault::integer || leadingZero) return failHere("invalid number");
    moveTo(n.at);
    if (n.fault != lex::NumberFault::none) return failHere("invalid number");
    double d = 0;
    auto [stop, ec] = std::from_chars(s.data() + start, n.at, d);
    // The conversion must use up exactly the bytes the scan accepted. A number such as 1e999
    // passes the scan but does not fit a double, so the cursor goes back to its start for the
    // message.
    if (ec != std::errc() || stop != n.at) {
      pos = start;
      return failHere("number out of range");
    }
    out = d;
    return true;
  }

  // `depth` counts the containers a container starting here would make.
  bool value(Value& out, int depth) {
    skipSpace();
    if (pos >= s.size()) return unexpected();
    // This bounds the recursion. The top-level object has depth 1 and a list directly inside it
    // depth 2, so a container at depth 512 is read and one at 513 is refused. Scalars do not
    // count.
    if ((s[pos] == '{' || s[pos] == '[') && depth > static_cast<int>(maxNesting)) {
      return failHere("nesting too deep");
    }
    switch (s[pos]) {
      case '{': {
        Mapping m;
        if (!object(m, depth)) return false;
        out = std::move(m);
        return true;
      }
      case '[': {
        List l;
        ++pos;
        skipSpace();
        // The empty list is handled apart because the loop demands an item after each comma, which
        // is also why [1,] fails at the bracket.
        if (pos < s.size() && s[pos] == ']') {
          ++pos;
          out = std::move(l);
          return true;
        }
        for (;;) {
          Value item;
          if (!value(item, depth + 1)) return false;
          l.push_back(std::move(item));
          skipSpace();
          if (pos < s.size() && s[pos] == ',') {
            ++pos;
            continue;
          }
          if (pos < s.size() && s[pos] == ']') {
            ++pos;
            out = std::move(l);
            return true;
          }
          return unexpected();
        }
      }
      case '"': {
        std::string text;
        if (!string(text)) return false;
        out = std::move(text);
        return true;
      }
      // The value is set before the word is checked; on a mismatch the false return makes the
      // caller drop it.
      case 't': out = true; return literal("true");
      case 'f': out = false; return literal("false");
      case 'n': out = Null{}; return literal("null");
      default:
        if (s[pos] == '-' || (s[pos] >= '0' && s[pos] <= '9')) return number(out);
        return unexpected();
    }
  }

  // `depth` is that of this object, so its members get one more. On failure `m` may be partly
  // filled, and both callers discard it.
  bool object(Mapping& m, int depth) {
    ++pos;
    skipSpace();
    if (pos < s.size() && s[pos] == '}') {
      ++pos;
      return true;
    }
    for (;;) {
      skipSpace();
      if (pos >= s.size() || s[pos] != '"') return unexpected();
      std::string key;
      if (!string(key)) return false;
      skipSpace();
      if (pos >= s.size() || s[pos] != ':') return unexpected();
      ++pos;
      Value item;
      if (!value(item, depth + 1)) return false;
      m[std::move(key)] = std::move(item);  // a repeated member: the last one counts
      skipSpace();
      if (pos < s.size() && s[pos] == ',') {
        ++pos;
        continue;
      }
      if (pos < s.size() && s[pos] == '}') {
        ++pos;
        return true;
      }
      return unexpected();
    }
  }
};

}  // namespace

Result<Mapping> readJSON(std::string_view bytes) {
  JsonParser p{bytes, 0, {}};
  p.skipSpace();
  // `object` steps over its first byte without looking at it, so the brace has to be checked here.
  if (p.pos >= bytes.size() || bytes[p.pos] != '{') {
    if (p.pos >= bytes.size()) return Error("json: unexpected end of input");
    return Error("json: the top level is not an object");
  }
  Mapping m;
  if (!p.object(m, 1)) return Error("json: " + p.problem);
  p.skipSpace();
  // Only white space may follow the object: "{} {}" fails here at column 4.
  if (p.pos != bytes.size()) {
    p.failHere("unexpected data after the top-level object");
    return Error("json: " + p.problem);
  }
  return m;
}

}  // namespace tarn::config
