#include "client/http_body.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "text/quote.h"
#include "util/ascii.h"
#include "util/room.h"

namespace tarn::client {

namespace {

constexpr size_t kib = 1024;
constexpr size_t maxSize = std::numeric_limits<size_t>::max();

// The blanks around the items of a field value and around the ceiling's
// setting; a form feed or vertical tab is not one.
constexpr std::string_view blanks = " \t\r\n";

// Digits only, saturating at the largest size; nullopt for anything else.
std::optional<size_t> digitsValue(std::string_view s) {
  if (s.empty()) return std::nullopt;
  size_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    size_t d = static_cast<size_t>(c - '0');
    n = n > (maxSize - d) / 10 ? maxSize : n * 10 + d;
  }
  return n;
}

// The items of a comma-separated field value, each without the blanks around it.
std::vector<std::string_view> listItems(std::string_view value) {
  std::vector<std::string_view> items;
  for (size_t start = 0; start <= value.size();) {
    size_t comma = std::min(value.find(',', start), value.size());
    items.push_back(trim(value.substr(start, comma - start), blanks));
    start = comma + 1;
  }
  return items;
}

}  // namespace

Result<size_t> parseBodyCeiling(std::string_view set, std::string_view variable) {
  if (set.empty()) return defaultBodyCeiling;
  std::string_view text = trim(set, blanks);
  size_t count = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
  std::string unit = asciiLower(trim(text.substr(static_cast<size_t>(end - text.data())), blanks));
  size_t scale = 0;
  if (unit.empty() || unit == "b") scale = 1;
  if (unit == "k" || unit == "kib") scale = kib;
  if (unit == "m" || unit == "mib") scale = kib * kib;
  if (unit == "g" || unit == "gib") scale = kib * kib * kib;
  if (ec != std::errc() || count == 0 || scale == 0 || count > maxSize / scale)
    return Error(std::string(variable) + " " + text::quote(set) +
                 " is not a size (a byte count such as 1500000, or 512M, 4G)");
  return count * scale;
}

std::string sizeText(size_t bytes) {
  static constexpr const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  std::string unit = "bytes";
  for (const char* u : units) {
    if (bytes == 0 || bytes % kib != 0) break;
    bytes /= kib;
    unit = u;
  }
  return std::to_string(bytes) + " " + unit;
}

struct ResponseBody::Inflater {
  z_stream z{};
  bool ended = false;
  Inflater() {
    // 16 + window bits: a gzip wrapper and nothing else.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~Inflater() { inflateEnd(&z); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
};

ResponseBody::ResponseBody(size_t ceiling, size_t padding, Clock::time_point deadline, size_t* inFlight,
                           BodyReader* reader)
    : ceiling_(ceiling), padding_(padding), reader_(reader), deadline_(deadline), counted_(inFlight) {}

ResponseBody::Counted::Counted(Counted&& o) noexcept
    : total_(std::exchange(o.total_, nullptr)), mine_(std::exchange(o.mine_, 0)) {}

ResponseBody::Counted& ResponseBody::Counted::operator=(Counted&& o) noexcept {
  if (this != &o) {
    release();
    total_ = std::exchange(o.total_, nullptr);
    mine_ = std::exchange(o.mine_, 0);
  }
  return *this;
}

void ResponseBody::Counted::add(size_t n) {
  if (total_ == nullptr) return;
  *total_ += n;
  mine_ += n;
}

void ResponseBody::Counted::release() {
  if (total_ != nullptr) *total_ -= mine_;
  mine_ = 0;
}

ResponseBody::ResponseBody() : ResponseBody(defaultBodyCeiling, 0, Clock::time_point::max()) {}
ResponseBody::~ResponseBody() = default;
ResponseBody::ResponseBody(ResponseBody&&) noexcept = default;
ResponseBody& ResponseBody::operator=(ResponseBody&&) noexcept = default;

bool ResponseBody::headEnd(int status, std::string_view contentEncoding, std::string_view contentLength) {
  // Nothing here ever asks to switch protocols; what follows is no answer.
  if (status == 101) {
    refusal = "unsolicited 101 Switching Protocols";
    return false;
  }
  if (status < 200) return true;
  reading_ = reader_ != nullptr && status < 300;
  // Repeated values (in one line or several) must agree: two lengths would let
  // the body end at either, and the next response begin inside this one.
  std::optional<size_t> length;
  for (std::string_view item : listItems(contentLength)) {
    std::optional<size_t> n = digitsValue(item);
    if (!n) continue;
    if (length && *length != *n) {
      refusal = "malformed HTTP response";
      return false;
    }
    length = n;
  }
  std::vector<std::string> codings;
  for (std::string_view c : listItems(contentEncoding))
    if (!c.empty()) codings.push_back(asciiLower(c));
  if (codings.size() == 1 && codings[0] == "gzip") {
    inflater_ = std::make_unique<Inflater>();
    return true;
  }
  if (length) {
    if (*length > ceiling_) {
      refusal = "response body larger than " + sizeText(ceiling_);
      return false;
    }
    if (reading_) reader_->announced(*length);
    // The length is only announced: room for it is made when it can be had.
    if (!reading_ && *length <= ceiling_ - std::min(counted_.others(), ceiling_))
      makeRoom(bytes, *length + padding_);
  }
  return true;
}

bool ResponseBody::keep(const char* data, size_t len) {
  const size_t others = std::min(counted_.others(), ceiling_);
  if (len > ceiling_ - size()) {
    refusal = "response body larger than " + sizeText(ceiling_);
    return false;
  }
  if (len > ceiling_ - others - size()) {
    refusal = "response bodies in flight together larger than " + sizeText(ceiling_);
    return false;
  }
  try {
    size_t need = bytes.size() + len + padding_;
    if (need > bytes.capacity())
      bytes.reserve(std::max(need, std::min(bytes.capacity() * 2, ceiling_ - others - taken_ + padding_)));
  } catch (const std::exception&) {
    cut = "read body: out of memory";
    return false;
  }
  bytes.append(data, len);
  counted_.add(len);
  if (reading_) {
    // The bytes left over are what one element lacks the end of: few, moved
    // to the front of memory that is used again and again.
    size_t took = reader_->take(bytes);
    bytes.erase(0, took);
    taken_ += took;
  }
  return true;
}

bool ResponseBody::append(std::string_view data) {
  if (Clock::now() >= deadline_) {
    cut = "read body: timeout";
    return false;
  }
  if (!inflater_) return keep(data.data(), data.size());
  if (data.empty()) return true;
  z_stream& z = inflater_->z;
  if (inflater_->ended) {
    cut = "read body: invalid gzip data";
    return false;
  }
  char out[64 * kib];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  for (;;) {
    // Inflating is where a small body costs the most time: the deadline is
    // checked for every piece it makes.
    if (Clock::now() >= deadline_) {
      cut = "read body: timeout";
      return false;
    }
    z.next_out = reinterpret_cast<Bytef*>(out);
    z.avail_out = sizeof out;
    int rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      cut = "read body: invalid gzip data";
      return false;
    }
    if (!keep(out, sizeof out - z.avail_out)) return false;
    if (rc == Z_STREAM_END) {
      inflater_->ended = true;
      if (z.avail_in == 0) return true;
      cut = "read body: invalid gzip data";
      return false;
    }
    if (z.avail_in == 0 && z.avail_out != 0) return true;
    if (rc == Z_BUF_ERROR) return true;
  }
}

void ResponseBody::finish(bool complete) {
  counted_.release();
  // A gzip stream that stopped before its end, unless there was none at all.
  if (complete && cut.empty() && inflater_ && !inflater_->ended && inflater_->z.total_in > 0)
    cut = "read body: invalid gzip data";
  try {
    bytes.reserve(bytes.size() + padding_);
  } catch (const std::exception&) {
    if (cut.empty()) cut = "read body: out of memory";
  }
}

}  // namespace tarn::client
