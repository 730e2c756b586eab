/*
 * Walks JSON text without building values from it, words the faults it meets, and compares or
 * mends decoded text. scanValue hands the text to a Scanner, whose cursor moves only forward:
 * value picks string, number or literal by the next byte, and open_ recalls which containers still
 * await their closing bracket. A failing step first leaves the cursor at the fault, because fail
 * passes the text from there to faultAt.
 */
#include "client/decode_scan.h"

#include <cstdio>
#include <string>

#include "text/quote.h"
#include "text/utf8.h"
#include "util/ascii.h"

namespace tarn::client::json {

namespace lex = text::json;

namespace {

// One pass over JSON text with an explicit stack, so depth costs memory, not
// recursion.
class Scanner {
 public:
  Scanner(std::string_view text, size_t pos, std::string* fault)
      : p_(text.data() + pos), end_(text.data() + text.size()), fault_(fault) {}

  bool value();
  const char* at() const { return p_; }

 private:
  bool atEnd() const { return p_ == end_; }
  char peek() const { return *p_; }
  void skipSpace() { p_ = lex::skipSpace(p_, end_); }
  bool fail(std::string_view context);
  bool string();
  bool number();
  bool literal(std::string_view word);
  // After '{' or ',' in an object: a member name and its colon.
  bool memberName();

  const char* p_;
  const char* const end_;
  std::string* fault_;
  std::string open_;  // the containers entered and not yet closed, '[' or '{'
};

bool Scanner::fail(std::string_view context) {
  if (fault_) *fault_ = faultAt({p_, static_cast<size_t>(end_ - p_)}, context);
  return false;
}

bool Scanner::string() {
  lex::StringStop s = lex::readString<lex::Tail::exact>(p_ + 1, end_, nullptr);
  p_ = s.at;
  return s.fault == lex::StringFault::none || fail(contextOf(s.fault));
}

bool Scanner::number() {
  lex::NumberStop n = lex::scanNumber(p_, end_);
  p_ = n.at;
  return n.fault == lex::NumberFault::none || fail(contextOf(n.fault));
}

bool Scanner::literal(std::string_view word) {
  const char* start = p_;
  p_ = lex::matchLiteral(p_, end_, word);
  // The count matched also indexes the letter that was wanted: for "trux" it is 3, giving "invalid
  // character 'x' in literal true (expecting 'e')".
  size_t matched = static_cast<size_t>(p_ - start);
  if (matched == word.size()) return true;
  std::string context = "in literal ";
  context.append(word);
  context += " (expecting '";
  context += word[matched];
  context += "')";
  return fail(context);
}

bool Scanner::memberName() {
  skipSpace();
  if (atEnd() || peek() != '"') return fail("looking for beginning of object key string");
  if (!string()) return false;
  skipSpace();
  if (atEnd() || peek() != ':') return fail("after object key");
  ++p_;
  // value does not skip leading space itself, so the space after the colon is passed here.
  skipSpace();
  return true;
}

// For {"a":[1]} the brace and key put '{' in open_, the bracket makes it "{[", and after the 1 the
// inner loop pops both and returns. Only the innermost container, open_.back(), decides which
// bracket and which fault apply.
bool Scanner::value() {
  for (;;) {
    // A value starts here.
    if (atEnd()) return fail("");
    bool done = true;  // a complete value was read, rather than a container opened
    switch (peek()) {
      case '{':
        ++p_;
        skipSpace();
        // Empty containers are closed at once and never enter open_; memberName would insist on a
        // key.
        if (!atEnd() && peek() == '}') {
          ++p_;
        } else {
          if (!memberName()) return false;
          open_ += '{';
          done = false;
        }
        break;
      case '[':
        ++p_;
        skipSpace();
        if (!atEnd() && peek() == ']') {
          ++p_;
        } else {
          open_ += '[';
          done = false;
        }
        break;
      case '"':
        if (!string()) return false;
        break;
      case 't':
        if (!literal("true")) return false;
        break;
      case 'f':
        if (!literal("false")) return false;
        break;
      case 'n':
        if (!literal("null")) return false;
        break;
      default:
        if (peek() != '-' && !isDigit(peek())) return fail("looking for beginning of value");
        if (!number()) return false;
        break;
    }
    if (!done) continue;
    // Close every container the value completes; stop at a comma that asks for
    // the next value.
    for (;;) {
      // Returns before any space is skipped, so the cursor rests right behind the outermost value
      // and what follows is left to the caller.
      if (open_.empty()) return true;
      skipSpace();
      bool inObject = open_.back() == '{';
      if (!atEnd() && peek() == ',') {
        ++p_;
        if (inObject) {
          if (!memberName()) return false;
        } else {
          skipSpace();
        }
        break;
      }
      if (!atEnd() && peek() == (inObject ? '}' : ']')) {
        ++p_;
        open_.pop_back();
        continue;
      }
      return fail(inObject ? "after object key:value pair" : "after array element");
    }
  }
}

}  // namespace

std::string faultAt(std::string_view rest, std::string_view context) {
  if (rest.empty()) return "unexpected end of JSON input";
  std::string out = "invalid character ";
  char32_t rune = 0;
  // A character of several bytes is quoted whole; a byte that starts no valid one is shown in hex,
  // such as '\xff'.
  if (text::decodeRune(rest, rune) > 0) {
    out += text::quoteRune(rune);
  } else {
    char buf[8];
    // Without the cast a byte such as 0xff could widen to a negative int and print as more than
    // two digits.
    std::snprintf(buf, sizeof buf, "'\\x%02x'", static_cast<unsigned char>(rest[0]));
    out += buf;
  }
  out += ' ';
  out.append(context);
  return out;
}

std::string_view contextOf(lex::NumberFault fault) {
  switch (fault) {
    case lex::NumberFault::none: break;
    case lex::NumberFault::integer: return "in numeric literal";
    case lex::NumberFault::fraction: return "after decimal point in numeric literal";
    case lex::NumberFault::exponent: return "in exponent of numeric literal";
  }
  return "";
}

std::string_view contextOf(lex::StringFault fault) {
  switch (fault) {
    case lex::StringFault::none:
    case lex::StringFault::end: break;  // described by the end alone
    case lex::StringFault::control: return "in string literal";
    case lex::StringFault::escape: return "in string escape code";
    case lex::StringFault::hexDigit: return "in \\u hexadecimal character escape";
  }
  return "";
}

bool scanValue(std::string_view text, size_t& pos, std::string* fault) {
  // pos may equal text.size(), which is reported as the end of input, but must not exceed it:
  // atEnd tests for equality.
  Scanner s(text, pos, fault);
  if (!s.value()) return false;
  pos = static_cast<size_t>(s.at() - text.data());
  return true;
}

// Takes one character of key for each byte of name, so byte lengths may differ: U+212A followed by
// "ey" is five bytes and matches "key". Only key is folded, so an upper-case letter in name can
// match nothing.
bool equalFold(std::string_view key, std::string_view name) {
  size_t i = 0;
  for (char want : name) {
    if (i >= key.size()) return false;
    char32_t rune = 0;
    size_t n = text::decodeRune(key.substr(i), rune);
    if (n == 0) return false;
    i += n;
    if (rune >= 'A' && rune <= 'Z') rune += 'a' - 'A';
    // The two non-ASCII letters whose simple case folding is an ASCII letter.
    if (rune == 0x017F) rune = 's';
    if (rune == 0x212A) rune = 'k';
    if (rune != static_cast<char32_t>(want)) return false;
  }
  return i == key.size();
}

void repairUTF8(std::string& text) {
  std::string_view in = text;
  size_t i = 0, n = 0;
  char32_t rune = 0;
  while (i < in.size() && (n = text::decodeRune(in.substr(i), rune)) > 0) i += n;
  // Valid text, empty included, stays as it is with nothing copied.
  if (i == in.size()) return;
  std::string out(in.substr(0, i));
  while (i < in.size()) {
    n = text::decodeRune(in.substr(i), rune);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Advancing a single byte gives each bad byte a mark of its own: "a\xFF\xFEb" grows from
      // four bytes to eight.
      ++i;
      continue;
    }
    out.append(in.substr(i, n));
    i += n;
  }
  text = std::move(out);
}

}  // namespace tarn::client::json
