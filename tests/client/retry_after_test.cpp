// How long an answer asks to be left alone: Retry-After in seconds or as a
// date, whatever else the head holds.

#include "client/retry_after.h"

#include <gtest/gtest.h>

#include <string>

namespace tarn::client {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(RetryAfter, SecondsOrADateFromNow) {
  // 2027-01-04 12:00:00 UTC.
  const std::time_t now = 1799064000;
  struct Case {
    std::string head;
    std::optional<milliseconds> wait;
  };
  const Case cases[] = {
      {"HTTP/1.1 503 Service Unavailable\nRetry-After: 120\n", seconds(120)},
      {"HTTP/1.1 429 Too Many Requests\nContent-Length: 0\nretry-after:  7 \n", seconds(7)},
      {"HTTP/1.1 503 Service Unavailable\nRetry-After: 0\n", seconds(0)},
      {"HTTP/1.1 503 Service Unavailable\nRetry-After: Mon, 04 Jan 2027 12:00:30 GMT\n", seconds(30)},
      // A date gone by asks for no wait; more than a day is a day.
      {"HTTP/1.1 503 Service Unavailable\nRetry-After: Sun, 03 Jan 2027 12:00:00 GMT\n", seconds(0)},
      {"HTTP/1.1 503 Service Unavailable\nRetry-After: 99999999999999999999\n", std::chrono::hours(24)},
      {"HTTP/1.1 503 Service Unavailable\nRetry-After: 86401\n", std::chrono::hours(24)},
      // What says neither asks for nothing.
      {"HTTP/1.1 503 Service Unavailable\n", std::nullopt},
      {"HTTP/1.1 503 Service Unavailable\nRetry-After: soon\n", std::nullopt},
      {"HTTP/1.1 503 Service Unavailable\nRetry-After: 12s\n", std::nullopt},
      {"HTTP/1.1 503 Service Unavailable\nRetry-After: -5\n", std::nullopt},
      {"HTTP/1.1 503 Service Unavailable\nRetry-After:\n", std::nullopt},
      {"HTTP/1.1 503 Service Unavailable\nX-Retry-After: 5\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(retryAfter(c.head, now), c.wait) << c.head;
}

}  // namespace
}  // namespace tarn::client
