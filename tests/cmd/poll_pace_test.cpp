// The pace of looks while waiting: short looks first, growing to the asked
// interval; slower by half again while the platform is busy or slow, back to
// the asked pace once it is not.

#include <gtest/gtest.h>

#include "cmd/workspace_wait.h"

namespace tarn::cmd {
namespace {

using std::chrono::milliseconds;

TEST(PollPace, StartsShortGrowsToTheIntervalBacksOffAndComesBack) {
  PollPace pace(milliseconds(2000));
  const milliseconds calm[] = {milliseconds(250),  milliseconds(375),  milliseconds(562),
                               milliseconds(843),  milliseconds(1264), milliseconds(1896),
                               milliseconds(2000), milliseconds(2000)};
  for (milliseconds want : calm) {
    EXPECT_EQ(pace.next(), want);
    pace.answered(false);
  }
  const milliseconds busy[] = {milliseconds(3000), milliseconds(4500), milliseconds(6750)};
  for (milliseconds want : busy) {
    pace.answered(true);
    EXPECT_EQ(pace.next(), want);
  }
  for (int i = 0; i < 20; ++i) pace.answered(true);
  EXPECT_EQ(pace.next(), milliseconds(30'000));
  pace.answered(false);
  EXPECT_EQ(pace.next(), milliseconds(2000));
}

TEST(PollPace, TinyAndLongIntervals) {
  // Shorter than the first looks: the interval from the start.
  PollPace quick(milliseconds(10));
  EXPECT_EQ(quick.next(), milliseconds(10));
  quick.answered(false);
  EXPECT_EQ(quick.next(), milliseconds(10));
  // From nothing it still grows, by a quarter second at least.
  PollPace eager(milliseconds(0));
  eager.answered(true);
  EXPECT_EQ(eager.next(), milliseconds(250));
  // An interval above the ceiling is never shortened by a busy platform.
  PollPace patient(milliseconds(60'000));
  EXPECT_EQ(patient.next(), milliseconds(250));
  for (int i = 0; i < 20; ++i) patient.answered(true);
  EXPECT_EQ(patient.next(), milliseconds(60'000));
}

}  // namespace
}  // namespace tarn::cmd
