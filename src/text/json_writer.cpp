#include "text/json_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "text/number.h"
#include "text/utf8.h"

namespace tarn::text {

namespace {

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
  for (char c : markupBytes) e[static_cast<unsigned char>(c)] = 'u';
  for (int c = 0x80; c < 0x100; ++c) e[c] = 'x';
  return e;
}

constexpr std::array<char, 256> escapes = makeEscapes();

#ifdef __SSE2__
// Bit i set when byte i of `x` is one the table above marks.
unsigned marks(__m128i x) {
  // As signed bytes, every byte at or above 0x80 is below 0x20 too.
  __m128i marked = _mm_cmplt_epi8(x, _mm_set1_epi8(0x20));
  for (char c : {'"', '\\'}) marked = _mm_or_si128(marked, _mm_cmpeq_epi8(x, _mm_set1_epi8(c)));
  for (char c : markupBytes) marked = _mm_or_si128(marked, _mm_cmpeq_epi8(x, _mm_set1_epi8(c)));
  return static_cast<unsigned>(_mm_movemask_epi8(marked));
}

template <class Word>
Word load(const char* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
#endif

// Copies the bytes at the start of the `left` at `p` that are written as they
// are to `out` and returns how many there are. It may copy more of the `left`
// bytes than it counts (they are overwritten next), never reads past them.
size_t copyPlain(const char* p, size_t left, char* out) {
  size_t done = 0;
#ifdef __SSE2__
  for (; left - done >= 16; done += 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + done));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), chunk);
    if (unsigned m = marks(chunk)) return done + static_cast<size_t>(__builtin_ctz(m));
  }
  // The short rest as two overlapping halves, so that no byte beyond it is read
  // and no small stores are loaded back as one (which stalls).
  size_t rest = left - done;
  p += done;
  out += done;
  unsigned m = 0;
  if (rest >= 8) {
    auto lo = load<uint64_t>(p), hi = load<uint64_t>(p + rest - 8);
    std::memcpy(out, &lo, 8);
    std::memcpy(out + rest - 8, &hi, 8);
    unsigned both = marks(_mm_set_epi64x(static_cast<int64_t>(hi), static_cast<int64_t>(lo)));
    m = (both & 0xFF) | (both >> 8) << (rest - 8);
  } else if (rest >= 4) {
    auto lo = load<uint32_t>(p), hi = load<uint32_t>(p + rest - 4);
    std::memcpy(out, &lo, 4);
    std::memcpy(out + rest - 4, &hi, 4);
    unsigned both = marks(_mm_cvtsi64_si128(static_cast<int64_t>(lo | uint64_t{hi} << 32)));
    m = (both & 0xF) | (both >> 4 & 0xF) << (rest - 4);
  } else {
    for (size_t i = 0; i < rest; ++i) {
      out[i] = p[i];
      if (escapes[static_cast<unsigned char>(p[i])] != 0) m |= 1u << i;
    }
  }
  return done + static_cast<size_t>(__builtin_ctz(m | 1u << rest));
#else
  for (; done < left && escapes[static_cast<unsigned char>(p[done])] == 0; ++done) out[done] = p[done];
  return done;
#endif
}

char* writeUnicodeEscape(char* out, unsigned code) {
  constexpr char hex[] = "0123456789abcdef";
  char esc[6] = {'\\',           'u', hex[code >> 12 & 0xF], hex[code >> 8 & 0xF], hex[code >> 4 & 0xF],
                 hex[code & 0xF]};
  std::memcpy(out, esc, sizeof esc);
  return out + sizeof esc;
}

// The most bytes the string literal of `size` bytes of text can take: no byte
// grows beyond six.
constexpr size_t roomForString(size_t size) { return 6 * size + 2; }

// Writes the JSON string literal of `value` at `out`, which has
// roomForString(value.size()) bytes; returns the end of what it wrote.
char* writeJsonString(char* out, std::string_view value) {
  *out++ = '"';
  const char* p = value.data();
  const char* end = p + value.size();
  while (p < end) {
    size_t plain = copyPlain(p, static_cast<size_t>(end - p), out);
    out += plain;
    p += plain;
    if (p == end) break;
    auto c = static_cast<unsigned char>(*p);
    char e = escapes[c];
    if (e == 'x') {
      char32_t rune = 0;
      size_t width = decodeRune(std::string_view(p, static_cast<size_t>(end - p)), rune);
      if (width == 0) {
        out = writeUnicodeEscape(out, 0xFFFD);
        ++p;
      } else if (rune == 0x2028 || rune == 0x2029) {
        out = writeUnicodeEscape(out, rune);
        p += width;
      } else {
        std::memcpy(out, p, width);
        out += width;
        p += width;
      }
    } else if (e == 'u') {
      out = writeUnicodeEscape(out, c);
      ++p;
    } else {
      *out++ = '\\';
      *out++ = e;
      ++p;
    }
  }
  *out++ = '"';
  return out;
}

// Floats with at most three decimals (positions, sizes, amounts) are written
// without the general search for the shortest digits, which costs far more.
// Below 2^42 a double's spacing is under 0.001, so at most one text with three
// decimals or fewer reads back as it: the first that does is its shortest text.
// Returns nullptr, having written nothing, for any other value.
char* writeFewDecimals(char* out, double value) {
  double magnitude = std::fabs(value);
  if (!(magnitude > 0 && magnitude < 0x1p42)) return nullptr;  // zero keeps its sign the general way
  constexpr double scale[] = {1, 10, 100, 1000};
  for (size_t decimals = 0; decimals < std::size(scale); ++decimals) {
    // Exact below 2^52, so the division rounds the text's own value, as reading it does.
    double scaled = std::round(magnitude * scale[decimals]);
    if (scaled / scale[decimals] != magnitude) continue;
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, static_cast<uint64_t>(scaled)).ptr;
    size_t count = static_cast<size_t>(end - digits);
    if (value < 0) *out++ = '-';
    if (count <= decimals) {  // 0.05
      *out++ = '0';
      *out++ = '.';
      out = std::fill_n(out, decimals - count, '0');
      return std::copy(digits, end, out);
    }
    out = std::copy(digits, end - decimals, out);
    if (decimals == 0) return out;
    *out++ = '.';
    return std::copy(end - decimals, end, out);
  }
  return nullptr;
}

}  // namespace

void appendJsonNumber(std::string& out, double value) { appendFloat(out, value, FloatLayout::JSON); }

namespace {

// Whether the short `text` is the bytes from `begin` to `end`, without a call.
bool spells(std::string_view text, const char* begin, const char* end) {
  if (text.size() != static_cast<size_t>(end - begin)) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] != begin[i]) return false;
  return true;
}

}  // namespace

bool writesAs(int64_t value, std::string_view text) {
  char digits[24];
  return spells(text, digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

bool writesAs(double value, std::string_view text) {
  if (!std::isfinite(value)) return false;
  char few[24];
  if (char* end = writeFewDecimals(few, value)) return spells(text, few, end);
  std::string general;
  appendJsonNumber(general, value);
  return text == general;
}

JsonWriter::JsonWriter(Sink& out)
    : out_(out), buf_(new char[bufferSize]), at_(buf_.get()), end_(at_ + bufferSize) {}

void JsonWriter::grow(size_t n) {
  // Only a long value gets here; the pages of the new buffer are touched only as
  // far as it is written.
  size_t used = static_cast<size_t>(at_ - buf_.get());
  size_t size = std::max(2 * static_cast<size_t>(end_ - buf_.get()), used + n);
  std::unique_ptr<char[]> bigger(new char[size]);
  std::memcpy(bigger.get(), buf_.get(), used);
  buf_ = std::move(bigger);
  at_ = buf_.get() + used;
  end_ = buf_.get() + size;
}

void JsonWriter::put(char c) {
  *room(1) = c;
  ++at_;
}

void JsonWriter::put(std::string_view bytes) {
  std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
  at_ += bytes.size();
}

void JsonWriter::putString(std::string_view value) {
  at_ = writeJsonString(room(roomForString(value.size())), value);
}

void JsonWriter::flush() {
  std::string_view pending(buf_.get(), static_cast<size_t>(at_ - buf_.get()));
  if (!failure_.failed() && !pending.empty()) failure_ = out_.write(pending);
  at_ = buf_.get();
}

void JsonWriter::beforeValue() {
  // The buffer goes out between values once it holds a piece's worth.
  spillIfFull();
  if (comma_) put(',');
}

void JsonWriter::beginObject() {
  beforeValue();
  put('{');
  ++depth_;
  comma_ = false;
}

void JsonWriter::endObject() {
  put('}');
  --depth_;
  afterValue();
}

void JsonWriter::beginArray() {
  beforeValue();
  put('[');
  ++depth_;
  comma_ = false;
}

void JsonWriter::endArray() {
  put(']');
  --depth_;
  afterValue();
}

void JsonWriter::key(std::string_view name) {
  beforeValue();
  putString(name);
  put(':');
  comma_ = false;
}

void JsonWriter::string(std::string_view value) {
  beforeValue();
  putString(value);
  afterValue();
}

void JsonWriter::integer(int64_t value) {
  beforeValue();
  constexpr size_t maxDigits = 24;  // any 64-bit integer
  char* out = room(maxDigits);
  at_ = std::to_chars(out, out + maxDigits, value).ptr;
  afterValue();
}

void JsonWriter::number(double value) {
  beforeValue();
  afterValue();
  if (!std::isfinite(value)) {
    // JSON has no text for these; write a placeholder so the document stays
    // well-formed and report the value as the encoding failure.
    if (!failure_.failed()) failure_ = Error("json: unsupported value: " + formatFloatGeneral(value));
    put("null");
    return;
  }
  constexpr size_t fewDecimals = 24;  // sign, 13 digits, point, three decimals
  if (char* end = writeFewDecimals(room(fewDecimals), value)) {
    at_ = end;
    return;
  }
  number_.clear();
  appendJsonNumber(number_, value);
  put(number_);
}

void JsonWriter::boolean(bool value) {
  beforeValue();
  put(value ? "true" : "false");
  afterValue();
}

void JsonWriter::null() {
  beforeValue();
  put("null");
  afterValue();
}

void JsonWriter::raw(std::string_view json) {
  beforeValue();
  put(json);
  afterValue();
}

Status JsonWriter::finish() {
  flush();
  return failure_;
}

}  // namespace tarn::text
