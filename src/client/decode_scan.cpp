#include "client/decode_scan.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <string>

#include "text/quote.h"
#include "text/utf8.h"
#include "text/words.h"
#include "util/ascii.h"

namespace tarn::client::json {

namespace {

// One pass over JSON text with an explicit stack, so depth costs memory, not
// recursion.
class Scanner {
 public:
  Scanner(std::string_view text, size_t pos, std::string* fault) : text_(text), pos_(pos), fault_(fault) {}

  bool value();
  size_t pos() const { return pos_; }

 private:
  bool atEnd() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  void skipSpace() {
    while (!atEnd() && isSpace(peek())) ++pos_;
  }
  bool fail(std::string_view context);
  bool string();
  bool number();
  bool literal(std::string_view word);
  // After '{' or ',' in an object: a member name and its colon.
  bool memberName();

  std::string_view text_;
  size_t pos_;
  std::string* fault_;
  std::string open_;  // the containers entered and not yet closed, '[' or '{'
};

bool Scanner::fail(std::string_view context) {
  if (fault_) *fault_ = faultAt(text_.substr(pos_), context);
  return false;
}

bool Scanner::string() {
  ++pos_;  // the opening quote
  while (!atEnd()) {
    char c = peek();
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (static_cast<unsigned char>(c) < 0x20) return fail("in string literal");
    ++pos_;
    if (c != '\\') continue;
    if (atEnd()) break;
    c = peek();
    if (c == 'u') {
      ++pos_;
      for (int i = 0; i < 4; ++i, ++pos_) {
        if (atEnd()) return fail("");
        if (hexValue(peek()) < 0) return fail("in \\u hexadecimal character escape");
      }
      continue;
    }
    if (std::string_view("\"\\/bfnrt").find(c) == std::string_view::npos) {
      return fail("in string escape code");
    }
    ++pos_;
  }
  return fail("");
}

bool Scanner::number() {
  const char* begin = text_.data();
  NumberEnd n = scanNumber(begin + pos_, begin + text_.size());
  pos_ = static_cast<size_t>(n.end - begin);
  return n.fault ? fail(n.fault) : true;
}

bool Scanner::literal(std::string_view word) {
  ++pos_;
  for (size_t i = 1; i < word.size(); ++i, ++pos_) {
    if (!atEnd() && peek() == word[i]) continue;
    std::string context = "in literal ";
    context.append(word);
    context += " (expecting '";
    context += word[i];
    context += "')";
    return fail(context);
  }
  return true;
}

bool Scanner::memberName() {
  skipSpace();
  if (atEnd() || peek() != '"') return fail("looking for beginning of object key string");
  if (!string()) return false;
  skipSpace();
  if (atEnd() || peek() != ':') return fail("after object key");
  ++pos_;
  skipSpace();
  return true;
}

bool Scanner::value() {
  for (;;) {
    // A value starts here.
    if (atEnd()) return fail("");
    bool done = true;  // a complete value was read, rather than a container opened
    switch (peek()) {
      case '{':
        ++pos_;
        skipSpace();
        if (!atEnd() && peek() == '}') {
          ++pos_;
        } else {
          if (!memberName()) return false;
          open_ += '{';
          done = false;
        }
        break;
      case '[':
        ++pos_;
        skipSpace();
        if (!atEnd() && peek() == ']') {
          ++pos_;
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
      if (open_.empty()) return true;
      skipSpace();
      bool inObject = open_.back() == '{';
      if (!atEnd() && peek() == ',') {
        ++pos_;
        if (inObject) {
          if (!memberName()) return false;
        } else {
          skipSpace();
        }
        break;
      }
      if (!atEnd() && peek() == (inObject ? '}' : ']')) {
        ++pos_;
        open_.pop_back();
        continue;
      }
      return fail(inObject ? "after object key:value pair" : "after array element");
    }
  }
}

}  // namespace

NumberEnd scanNumber(const char* p, const char* end) {
  auto digits = [&] {
    while (p < end && isDigit(*p)) ++p;
  };
  if (*p == '-') {
    ++p;
    if (p == end || !isDigit(*p)) return {p, "in numeric literal"};
  }
  if (*p == '0') {
    ++p;
  } else {
    digits();
  }
  if (p < end && *p == '.') {
    ++p;
    if (p == end || !isDigit(*p)) return {p, "after decimal point in numeric literal"};
    digits();
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !isDigit(*p)) return {p, "in exponent of numeric literal"};
    digits();
  }
  return {p};
}

std::string faultAt(std::string_view rest, std::string_view context) {
  if (rest.empty()) return "unexpected end of JSON input";
  std::string out = "invalid character ";
  char32_t rune = 0;
  if (text::decodeRune(rest, rune) > 0) {
    out += text::quoteRune(rune);
  } else {
    char buf[8];
    std::snprintf(buf, sizeof buf, "'\\x%02x'", static_cast<unsigned char>(rest[0]));
    out += buf;
  }
  out += ' ';
  out.append(context);
  return out;
}

bool scanValue(std::string_view text, size_t& pos, std::string* fault) {
  Scanner s(text, pos, fault);
  if (!s.value()) return false;
  pos = s.pos();
  return true;
}

const char* findPlainEnd(const char* p, const char* end) {
  const char* at = end;
#ifdef __SSE2__
  // Bytes from 0x80 up are negative as signed bytes, so one comparison finds the
  // control characters and the non-ASCII bytes alike.
  const __m128i quote = _mm_set1_epi8('"'), escape = _mm_set1_epi8('\\'), space = _mm_set1_epi8(0x20);
  for (; p < end; p += 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, escape)),
                                   _mm_cmplt_epi8(chunk, space));
    int hit = _mm_movemask_epi8(special);
    if (hit) {
      at = p + __builtin_ctz(static_cast<unsigned>(hit));
      break;
    }
  }
#else
  // A borrow can flag a byte above a true hit, never below one: the lowest flag
  // is always a true hit.
  constexpr uint64_t ones = text::everyByte, highs = text::highBits;
  for (; p < end; p += 8) {
    uint64_t w = text::load8(p);
    uint64_t q = w ^ (ones * '"'), b = w ^ (ones * '\\');
    uint64_t hit = ((q - ones) & ~q & highs) | ((b - ones) & ~b & highs) | ((w - ones * 0x20) & ~w & highs) |
                   (w & highs);
    if (hit) {
      at = p + (__builtin_ctzll(hit) >> 3);
      break;
    }
  }
#endif
  return at < end ? at : end;
}

const char* readString(const char* p, const char* end, std::string& out) {
  out.clear();
  const char* q = p;
  while (q < end) {
    const char* plain = findPlainEnd(q, end);
    out.append(q, plain);
    q = plain;
    if (q >= end) break;
    char c = *q++;
    if (c == '"') return q;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (q >= end) return nullptr;
    c = *q++;
    switch (c) {
      case '"':
      case '\\':
      case '/': out += c; continue;
      case 'b': out += '\b'; continue;
      case 'f': out += '\f'; continue;
      case 'n': out += '\n'; continue;
      case 'r': out += '\r'; continue;
      case 't': out += '\t'; continue;
      case 'u': break;
      default: return nullptr;
    }
    auto hex4 = [&](const char* at) -> long {
      if (end - at < 4) return -1;
      long v = 0;
      for (int i = 0; i < 4; ++i) {
        int h = hexValue(at[i]);
        if (h < 0) return -1;
        v = v << 4 | h;
      }
      return v;
    };
    long unit = hex4(q);
    if (unit < 0) return nullptr;
    q += 4;
    char32_t rune = static_cast<char32_t>(unit);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A high surrogate takes a low one from a directly following escape; without
      // one it stands alone, and the following escape is read on its own.
      long low = (end - q >= 2 && q[0] == '\\' && q[1] == 'u') ? hex4(q + 2) : -1;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        rune = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
               (static_cast<char32_t>(low) - 0xDC00);
        q += 6;
      } else {
        rune = 0xFFFD;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      rune = 0xFFFD;
    }
    text::appendRune(out, rune);
  }
  return nullptr;
}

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
  if (i == in.size()) return;
  std::string out(in.substr(0, i));
  while (i < in.size()) {
    n = text::decodeRune(in.substr(i), rune);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(in.substr(i, n));
    i += n;
  }
  text = std::move(out);
}

}  // namespace tarn::client::json
