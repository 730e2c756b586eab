#include <charconv>
#include <cmath>
#include <string>

#include "config/readers.h"
#include "text/utf8.h"
#include "util/ascii.h"

namespace tarn::config {
namespace {

struct JsonParser {
  std::string_view s;
  size_t pos = 0;
  std::string problem;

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

  void skipSpace() {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r')) {
      ++pos;
    }
  }

  bool unexpected() {
    if (pos >= s.size()) return failHere("unexpected end of input");
    return failHere(std::string("unexpected character '") + s[pos] + "'");
  }

  bool literal(std::string_view word) {
    if (s.substr(pos, word.size()) != word) return unexpected();
    pos += word.size();
    return true;
  }

  bool hex4(uint32_t& out) {
    if (pos + 4 > s.size()) return failHere("short \\u escape");
    out = 0;
    for (int k = 0; k < 4; ++k) {
      int digit = hexValue(s[pos++]);
      if (digit < 0) return failHere("invalid \\u escape");
      out = (out << 4) | static_cast<uint32_t>(digit);
    }
    return true;
  }

  bool string(std::string& out) {
    ++pos;  // the opening quote
    for (;;) {
      if (pos >= s.size()) return failHere("unterminated string");
      char c = s[pos];
      if (c == '"') {
        ++pos;
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) return failHere("control character in string");
      if (c != '\\') {
        out += c;
        ++pos;
        continue;
      }
      if (++pos >= s.size()) return failHere("unterminated string");
      char e = s[pos++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t unit = 0;
          if (!hex4(unit)) return false;
          char32_t rune = unit;
          if (unit >= 0xD800 && unit <= 0xDBFF && s.substr(pos, 2) == "\\u") {
            size_t save = pos;
            pos += 2;
            uint32_t low = 0;
            if (!hex4(low)) return false;
            if (low >= 0xDC00 && low <= 0xDFFF) {
              rune = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            } else {
              pos = save;
              rune = 0xFFFD;
            }
          } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            rune = 0xFFFD;  // a lone surrogate has no UTF-8 form
          }
          text::appendRune(out, rune);
          break;
        }
        default: --pos; return failHere("invalid escape");
      }
    }
  }

  bool number(Value& out) {
    size_t start = pos;
    if (pos < s.size() && s[pos] == '-') ++pos;
    auto digits = [&] {
      size_t from = pos;
      while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
      return pos - from;
    };
    size_t intStart = pos;
    size_t n = digits();
    if (n == 0 || (n > 1 && s[intStart] == '0')) {
      pos = start;
      return failHere("invalid number");
    }
    if (pos < s.size() && s[pos] == '.') {
      ++pos;
      if (digits() == 0) return failHere("invalid number");
    }
    if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
      ++pos;
      if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) ++pos;
      if (digits() == 0) return failHere("invalid number");
    }
    double d = 0;
    auto [end, ec] = std::from_chars(s.data() + start, s.data() + pos, d);
    if (ec != std::errc() || end != s.data() + pos) {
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
      case 't': out = true; return literal("true");
      case 'f': out = false; return literal("false");
      case 'n': out = Null{}; return literal("null");
      default:
        if (s[pos] == '-' || (s[pos] >= '0' && s[pos] <= '9')) return number(out);
        return unexpected();
    }
  }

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
  if (p.pos >= bytes.size() || bytes[p.pos] != '{') {
    if (p.pos >= bytes.size()) return Error("json: unexpected end of input");
    return Error("json: the top level is not an object");
  }
  Mapping m;
  if (!p.object(m, 1)) return Error("json: " + p.problem);
  p.skipSpace();
  if (p.pos != bytes.size()) {
    p.failHere("unexpected data after the top-level object");
    return Error("json: " + p.problem);
  }
  return m;
}

}  // namespace tarn::config
