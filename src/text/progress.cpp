/*
 * Counts finished steps and passes a fresh text to the LiveLine, which does the drawing and
 * erasing. The caller supplies every time, so the rate and the redraw interval rest on the same
 * clock readings.
 */
#include "text/progress.h"

namespace tarn::text {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds redrawEvery{100};

// "7s", "3m05s", "2h04m".
std::string duration(long long seconds) {
  auto two = [](long long n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  if (seconds < 60) return std::to_string(seconds) + "s";
  if (seconds < 3600) return std::to_string(seconds / 60) + "m" + two(seconds % 60) + "s";
  // Seconds are dropped from here on: 7499 gives "2h04m".
  return std::to_string(seconds / 3600) + "h" + two(seconds / 60 % 60) + "m";
}

}  // namespace

ProgressLine::ProgressLine(Sink& out, std::string label, size_t total, Clock::time_point start,
                           std::string hint)
    : line_(out),
      label_(std::move(label)),
      hint_(std::move(hint)),
      total_(total),
      start_(start),
      drawnAt_(start) {}

std::string ProgressLine::text(Clock::time_point now) const {
  std::string line = label_ + " " + std::to_string(done_) + "/" + std::to_string(total_);
  double seconds = std::chrono::duration<double>(now - start_).count();
  // Both are divisors further on, so the rate and time left wait for a first step and some elapsed
  // time.
  if (done_ > 0 && seconds > 0) {
    double rate = static_cast<double>(done_) / seconds;
    // With 120 of 2000 done in 3 seconds the rate is 40, and 1880 / 40 leaves 47 seconds.
    auto left = static_cast<long long>(static_cast<double>(total_ - done_) / rate + 0.5);
    line += ", " + std::to_string(static_cast<long long>(rate + 0.5)) + "/s, " + duration(left) + " left";
  }
  if (!hint_.empty()) line += " (" + hint_ + ")";
  return line;
}

void ProgressLine::advance(Clock::time_point now) {
  ++done_;
  // The step is already counted, so a skipped redraw loses nothing; drawnAt_ begins at the start
  // time, so a run shorter than the interval draws no line.
  if (now - drawnAt_ < redrawEvery) return;
  drawnAt_ = now;
  line_.show(text(now));
}

void ProgressLine::erase() { line_.erase(); }

}  // namespace tarn::text
