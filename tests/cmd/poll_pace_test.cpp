// The pace of looks while waiting: never faster than asked, slower by half
// again while the platform is busy or slow, back to the asked pace once it is not.

#include <gtest/gtest.h>

#include "cmd/workspace_wait.h"

namespace tarn::cmd {
namespace {

using std::chrono::milliseconds;

TEST(PollPace, BacksOffGentlyUpToACeilingAndComesBack) {
  PollPace pace(milliseconds(2000));
  EXPECT_EQ(pace.next(), milliseconds(2000));
  pace.answered(false);
  EXPECT_EQ(pace.next(), milliseconds(2000));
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
  // From nothing it still grows, by a quarter second at least.
  PollPace eager(milliseconds(0));
  eager.answered(true);
  EXPECT_EQ(eager.next(), milliseconds(250));
  // An interval above the ceiling is never shortened.
  PollPace patient(milliseconds(60'000));
  patient.answered(true);
  EXPECT_EQ(patient.next(), milliseconds(60'000));
}

}  // namespace
}  // namespace tarn::cmd
