#pragma once
// Ending a live view when asked. While a `QuitOnSignal` lives, SIGINT and
// SIGTERM end the run with status 0: at once, its `undo` run first, unless the
// view is in the middle of writing (`Writing`), when the signal is noted and
// the view ends by itself once the write is whole (`asked`); a second signal
// then ends it at once all the same. SIGHUP and
// SIGQUIT run `undo` and end the run as the signal would (EndingSignalGuard).
// One lives at a time, made and ended on one thread.

#include <optional>

#include "util/signal_guard.h"

namespace tarn {

class QuitOnSignal {
 public:
  // `undo` as for EndingSignalGuard: async-signal-safe calls only.
  QuitOnSignal(EndingSignalGuard::Undo undo, const void* data);
  QuitOnSignal(const QuitOnSignal&) = delete;
  QuitOnSignal& operator=(const QuitOnSignal&) = delete;
  ~QuitOnSignal();

  // Whether a signal asked the view to end while it was writing.
  bool asked() const;

  // While one lives, a quit signal waits for its end.
  class Writing {
   public:
    explicit Writing(QuitOnSignal&);
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;
    ~Writing();
  };

 private:
  std::optional<EndingSignalGuard> ending_;
};

}  // namespace tarn
