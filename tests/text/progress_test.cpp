// The progress line: what it says, and when it is drawn and erased.

#include "text/progress.h"

#include <gtest/gtest.h>

namespace tarn::text {
namespace {

using std::chrono::milliseconds;
using Clock = ProgressLine::Clock;

// The clock is an argument, so elapsed times are exact without sleeping.
TEST(ProgressLine, TellsDoneRateAndTimeLeft) {
  struct Case {
    size_t total;
    size_t done;
    milliseconds elapsed;
    const char* text;
  };
  // With 100 of 2000 done in 2 s the rate is 50/s, and the 1900 left take 38 s. At 10/s, 99990
  // left take 9999 s, or 2h46m39s, shown without the seconds. With nothing done there is neither
  // rate nor time left.
  const Case cases[] = {
      {2000, 0, milliseconds(0), "audit 0/2000"},
      {2000, 100, milliseconds(2000), "audit 100/2000, 50/s, 38s left"},
      {2000, 1, milliseconds(1000), "audit 1/2000, 1/s, 33m19s left"},
      {100000, 10, milliseconds(1000), "audit 10/100000, 10/s, 2h46m left"},
      {300, 300, milliseconds(1500), "audit 300/300, 200/s, 0s left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    StringSink out;
    Clock::time_point start{};
    ProgressLine line(out, "audit", c.total, start);
    for (size_t i = 0; i < c.done; ++i) line.advance(start);
    EXPECT_EQ(line.text(start + c.elapsed), c.text);
  }
}

TEST(ProgressLine, RedrawnInPlaceAtMostTenTimesASecondThenErased) {
  StringSink out;
  Clock::time_point start{};
  ProgressLine line(out, "audit", 10, start);
  line.advance(start + milliseconds(50));  // too soon to be worth a line
  EXPECT_EQ(out.data, "");
  line.advance(start + milliseconds(100));
  line.advance(start + milliseconds(150));
  line.advance(start + milliseconds(200));
  // The draw at 100 ms also counts the undrawn step before it, hence 2/10. The step at 150 ms
  // comes only 50 ms later and shows up in the next draw as part of 4/10.
  EXPECT_EQ(out.data, "\raudit 2/10, 20/s, 0s left\x1b[K\raudit 4/10, 20/s, 0s left\x1b[K");
  out.data.clear();
  line.erase();
  EXPECT_EQ(out.data, "\r\x1b[K");

  StringSink quiet;
  ProgressLine never(quiet, "audit", 10, start);
  never.advance(start + milliseconds(10));
  // Nothing was drawn, so there is nothing to erase.
  never.erase();
  EXPECT_EQ(quiet.data, "");
}

}  // namespace
}  // namespace tarn::text
