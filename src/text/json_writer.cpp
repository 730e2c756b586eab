#include "text/json_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "text/number.h"
#include "text/utf8.h"
#include "text/words.h"

namespace tarn::text {

namespace {

// Output goes to the sink in pieces of about this size, so a large document is
// never held whole in memory a second time.
constexpr size_t kSpillSize = 64 * 1024;

// For each ASCII byte, what it becomes: 0 when written as it is, 'u' for \u00XX,
// otherwise the letter after the backslash. Every non-ASCII byte needs a look.
constexpr std::array<char, 256> makeEscapes() {
  std::array<char, 256> e{};
  for (int c = 0; c < 0x20; ++c) e[c] = 'u';
  e['\b'] = 'b';
  e['\f'] = 'f';
  e['\n'] = 'n';
  e['\r'] = 'r';
  e['\t'] = 't';
  e['"'] = '"';
  e['\\'] = '\\';
  e['<'] = 'u';
  e['>'] = 'u';
  e['&'] = 'u';
  for (int c = 0x80; c < 0x100; ++c) e[c] = 'x';
  return e;
}

constexpr std::array<char, 256> kEscapes = makeEscapes();

// Eight bytes at a time: whether any byte of `x` is one the table above marks.
// Each test flags a byte at or above 0x80, a byte below 0x20, or a byte equal to
// " or & (which differ only in bit 2) or to < or > (only in bit 1).
bool needsLook(uint64_t x) {
  auto hasZero = [](uint64_t y) { return (y - kEveryByte) & ~y; };
  uint64_t below20 = (x - kEveryByte * 0x20) & ~x;
  uint64_t quoteAmp = hasZero((x | kEveryByte * 0x04) ^ (kEveryByte * '&'));
  uint64_t angle = hasZero((x | kEveryByte * 0x02) ^ (kEveryByte * '>'));
  uint64_t backslash = hasZero(x ^ (kEveryByte * '\\'));
  return ((x | below20 | quoteAmp | angle | backslash) & kHighBits) != 0;
}

void appendUnicodeEscape(std::string& out, unsigned code) {
  constexpr char kHex[] = "0123456789abcdef";
  char esc[6] = {'\\', 'u', kHex[code >> 12 & 0xF], kHex[code >> 8 & 0xF], kHex[code >> 4 & 0xF],
                 kHex[code & 0xF]};
  out.append(esc, sizeof esc);
}

}  // namespace

void appendJsonString(std::string& out, std::string_view value) {
  out += '"';
  const char* p = value.data();
  const char* end = p + value.size();
  const char* run = p;  // start of the bytes not yet copied
  while (p < end) {
    if (end - p >= 8 && !needsLook(load8(p))) {
      p += 8;
      continue;
    }
    // Byte by byte up to and including the byte that needs a look.
    for (const char* stop = std::min(p + 8, end); p < stop;) {
      auto c = static_cast<unsigned char>(*p);
      char e = kEscapes[c];
      if (e == 0) {
        ++p;
        continue;
      }
      size_t width = 1;
      if (e == 'x') {
        char32_t rune = 0;
        width = decodeRune(std::string_view(p, end - p), rune);
        if (width != 0 && rune != 0x2028 && rune != 0x2029) {
          p += width;
          continue;
        }
        out.append(run, static_cast<size_t>(p - run));
        if (width == 0) {
          out += "\\ufffd";
          width = 1;
        } else {
          appendUnicodeEscape(out, rune);
        }
      } else {
        out.append(run, static_cast<size_t>(p - run));
        if (e == 'u') {
          appendUnicodeEscape(out, c);
        } else {
          out += '\\';
          out += e;
        }
      }
      p += width;
      run = p;
    }
  }
  out.append(run, static_cast<size_t>(end - run));
  out += '"';
}

void appendJsonNumber(std::string& out, double value) { appendFloat(out, value, FloatLayout::JSON); }

JsonWriter::JsonWriter(Sink& out) : out_(out) { buf_.reserve(kSpillSize + 4096); }

void JsonWriter::beforeValue() {
  spill();
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (first_.empty()) return;
  if (!first_.back()) buf_ += ',';
  first_.back() = false;
}

void JsonWriter::spill() {
  if (buf_.size() < kSpillSize) return;
  if (!failure_) failure_ = out_.write(buf_);
  buf_.clear();
}

void JsonWriter::beginObject() {
  beforeValue();
  buf_ += '{';
  first_.push_back(true);
}

void JsonWriter::endObject() {
  buf_ += '}';
  first_.pop_back();
}

void JsonWriter::beginArray() {
  beforeValue();
  buf_ += '[';
  first_.push_back(true);
}

void JsonWriter::endArray() {
  buf_ += ']';
  first_.pop_back();
}

void JsonWriter::key(std::string_view name) {
  beforeValue();
  appendJsonString(buf_, name);
  buf_ += ':';
  afterKey_ = true;
}

void JsonWriter::string(std::string_view value) {
  beforeValue();
  appendJsonString(buf_, value);
}

void JsonWriter::integer(int64_t value) {
  beforeValue();
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;  // 24 bytes hold any 64-bit integer
  buf_.append(digits, end);
}

void JsonWriter::number(double value) {
  beforeValue();
  if (!std::isfinite(value)) {
    // JSON has no text for these; write a placeholder so the document stays
    // well-formed and report the value as the encoding failure.
    if (!failure_) failure_ = Error("json: unsupported value: " + formatFloatGeneral(value));
    buf_ += "null";
    return;
  }
  appendJsonNumber(buf_, value);
}

void JsonWriter::boolean(bool value) {
  beforeValue();
  buf_ += value ? "true" : "false";
}

void JsonWriter::null() {
  beforeValue();
  buf_ += "null";
}

void JsonWriter::raw(std::string_view json) {
  beforeValue();
  buf_ += json;
}

Status JsonWriter::finish() {
  if (!failure_ && !buf_.empty()) failure_ = out_.write(buf_);
  buf_.clear();
  return failure_;
}

}  // namespace tarn::text
