#pragma once
// One line on a terminal that is redrawn in place and erased when it has had
// its say. It is cut to the terminal's width, so that it never wraps, and a
// signal that ends the run (SIGINT, SIGTERM, SIGHUP, SIGQUIT) erases it before the run
// ends as the signal asks.

#include <optional>
#include <string_view>

#include "util/signal_guard.h"
#include "util/sink.h"

namespace tarn::text {

class LiveLine {
 public:
  explicit LiveLine(Sink& out) : out_(out) {}
  LiveLine(const LiveLine&) = delete;
  LiveLine& operator=(const LiveLine&) = delete;
  ~LiveLine();

  // Replaces what the line showed with `text`, which holds no line end.
  void show(std::string_view text);
  // Takes the line off the screen, if it was ever drawn.
  void erase();

 private:
  Sink& out_;
  bool drawn_ = false;
  // While drawn on a descriptor, a signal that ends the run erases it there.
  int drawnOn_ = -1;
  std::optional<EndingSignalGuard> erasedOnSignal_;
};

}  // namespace tarn::text
