/*
 * Finds the first Retry-After field in a response head and turns its value, whole seconds or an
 * HTTP date, into a wait from zero to one day, or none when the value cannot be read.
 */
#include "client/retry_after.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <string>

#include "util/ascii.h"

namespace tarn::client {

namespace {

// A day at most: a platform that asks for more means "not today", and a wait
// is cut to its time-out anyway.
constexpr std::chrono::seconds kLongest{std::chrono::hours(24)};

}  // namespace

std::optional<std::chrono::milliseconds> retryAfter(std::string_view head, std::time_t now) {
  constexpr std::string_view name = "retry-after:";
  for (size_t start = 0; start < head.size();) {
    size_t end = std::min(head.find('\n', start), head.size());
    std::string_view line = head.substr(start, end - start);
    start = end + 1;
    if (!startsWithNoCase(line, name)) continue;
    std::string_view value = trim(line.substr(name.size()));
    if (value.empty()) return std::nullopt;
    if (isDigit(value.front())) {
      long long seconds = 0;
      auto [at, fault] = std::from_chars(value.data(), value.data() + value.size(), seconds);
      // A number too large for long long is still a request to wait, so it gets the longest wait
      // rather than none.
      if (fault == std::errc::result_out_of_range) return kLongest;
      // Digits must fill the whole value: "120" gives two minutes, "120s" none.
      if (fault != std::errc() || at != value.data() + value.size()) return std::nullopt;
      return std::min(std::chrono::seconds(seconds), kLongest);
    }
    const std::time_t when = curl_getdate(std::string(value).c_str(), nullptr);
    if (when == -1) return std::nullopt;
    // With `now` at 1000, a date at 1090 gives 90 seconds and one at 900 gives 0.
    return std::chrono::seconds(std::clamp<long long>(when - now, 0, kLongest.count()));
  }
  return std::nullopt;
}

}  // namespace tarn::client
