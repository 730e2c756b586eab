#pragma once
// One line on a terminal telling how far a long run of steps has come: steps
// done of the total, the rate and the time left. It is redrawn in place, at
// most ten times a second, and erased when the run is over, as a `LiveLine`.
// A hint, when given, ends the line in brackets.

#include <chrono>
#include <cstddef>
#include <string>

#include "text/live_line.h"
#include "util/sink.h"

namespace tarn::text {

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;

  ProgressLine(Sink& out, std::string label, size_t total, Clock::time_point start, std::string hint = {});
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // One more step is done at `now`.
  void advance(Clock::time_point now);
  // Takes the line off the screen, if it was ever drawn.
  void erase();

  // "<label> 120/2000, 40/s, 47s left (<hint>)"
  std::string text(Clock::time_point now) const;

 private:
  LiveLine line_;
  std::string label_;
  std::string hint_;
  size_t total_;
  size_t done_ = 0;
  Clock::time_point start_;
  Clock::time_point drawnAt_;
};

}  // namespace tarn::text
