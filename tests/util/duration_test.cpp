// Durations read from the texts people write and written back the way they are
// read, so a time-out named in a message can be pasted into an option.

#include "util/duration.h"

#include <gtest/gtest.h>

#include <limits>

namespace tarn {
namespace {

using std::chrono::milliseconds;

// Every accepted text must come out as an exact count of milliseconds.
TEST(ParseDuration, ReadsNumbersWithUnitsAndTheirSums) {
  // Each number is scaled by its unit and added up: 1h30m is 3'600'000 + 1'800'000. What is finer
  // than a millisecond is cut off, not rounded, so 1.9999ms gives 1 and 0.0004s gives 0.
  const std::pair<std::string_view, int64_t> cases[] = {
      {"0", 0},
      {"0s", 0},
      {"500ms", 500},
      {"90s", 90'000},
      {"5m", 300'000},
      {"2h", 7'200'000},
      {"1h30m", 5'400'000},
      {"1m30s250ms", 90'250},
      {"007s", 7'000},
      // Units in any order and more than once add up.
      {"30m1h", 5'400'000},
      {"1s1s", 2'000},
      {"9223372036854775807ms", std::numeric_limits<int64_t>::max()},
      // Fractions, down to the millisecond.
      {"1.5s", 1'500},
      {"1m1.001s", 61'001},
      {"0.25h", 900'000},
      {"1.9999ms", 1},
      {"0.0004s", 0},
      {"2.1234567891234s", 2'123},
  };
  for (const auto& [text, ms] : cases) {
    SCOPED_TRACE(std::string(text));
    Result<milliseconds> parsed = parseDuration(text);
    // A Result is true when it holds a value, the reverse of a Status, which is true on failure.
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(parsed->count(), ms);
  }
}

// The messages are compared word for word, so rewording one means changing this table too.
TEST(ParseDuration, RefusesWhatItCannotReadWithTheReason) {
  // A unit runs up to the next digit, which is why "1h 30m" complains of "h " with its space. A
  // minus sign is refused even before zero. Overflow is caught both in scaling, where
  // 2562047788016h is 9223372036857600000 ms and above the int64_t maximum of 9223372036854775807,
  // and in adding, where the maximum plus 1ms goes over.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "not a duration, such as 90s, 5m, 1h30m or 500ms"},
      {"s", "not a duration, such as 90s, 5m, 1h30m or 500ms"},
      {"+5s", "not a duration, such as 90s, 5m, 1h30m or 500ms"},
      {" 5s", "not a duration, such as 90s, 5m, 1h30m or 500ms"},
      {"-5s", "a duration cannot be negative"},
      {"-0s", "a duration cannot be negative"},
      {"90", "a number without a unit; units are ms, s, m and h"},
      {"1h30", "a number without a unit; units are ms, s, m and h"},
      {"2d", "unknown unit \"d\"; units are ms, s, m and h"},
      {"5S", "unknown unit \"S\"; units are ms, s, m and h"},
      {"5us", "unknown unit \"us\"; units are ms, s, m and h"},
      {"5s ", "unknown unit \"s \"; units are ms, s, m and h"},
      {"1h 30m", "unknown unit \"h \"; units are ms, s, m and h"},
      {"1.s", "no digits after the decimal point"},
      {".5s", "not a duration, such as 90s, 5m, 1h30m or 500ms"},
      {"9223372036854775808ms", "value out of range"},
      {"2562047788016h", "value out of range"},
      {"9223372036854775807ms1ms", "value out of range"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(std::string(text));
    Result<milliseconds> parsed = parseDuration(text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message(), reason);
  }
}

TEST(FormatDuration, WritesTheLargestUnitsDownToSeconds) {
  // Below a second the text is in milliseconds; from there on, smaller units are written even when
  // zero, as in 1h0m0s. Hours are the largest unit, so 90'061'000 is 25h1m1s. Trailing zeros of a
  // fraction go: 1'050 is 1.05s. The int64_t minimum has no positive counterpart, so simply
  // negating it would overflow.
  const std::pair<int64_t, std::string_view> cases[] = {
      {0, "0s"},
      {1, "1ms"},
      {500, "500ms"},
      {999, "999ms"},
      {1'000, "1s"},
      {1'500, "1.5s"},
      {1'050, "1.05s"},
      {61'001, "1m1.001s"},
      {90'000, "1m30s"},
      {300'000, "5m0s"},
      {3'600'000, "1h0m0s"},
      {5'400'000, "1h30m0s"},
      {90'061'000, "25h1m1s"},
      {-1'500, "-1.5s"},
      {-500, "-500ms"},
      {std::numeric_limits<int64_t>::min(), "-2562047788015h12m55.808s"},
  };
  for (const auto& [ms, text] : cases) {
    EXPECT_EQ(formatDuration(milliseconds(ms)), text) << ms;
  }
}

TEST(FormatDuration, ReadsBackAsTheSameDuration) {
  // No negative values here: formatDuration writes them, but parseDuration refuses the sign.
  for (int64_t ms : {0, 7, 1'050, 61'001, 3'723'000, 86'400'000}) {
    Result<milliseconds> back = parseDuration(formatDuration(milliseconds(ms)));
    ASSERT_TRUE(back) << ms;
    EXPECT_EQ(back->count(), ms);
  }
}

}  // namespace
}  // namespace tarn
