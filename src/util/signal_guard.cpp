#include "util/signal_guard.h"

#include <signal.h>

#include <cstdlib>
#include <iterator>

namespace tarn {

namespace {

constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The guards in force, outermost first; the handler reads them, so an entry is
// complete before `active` counts it.
struct Entry {
  EndingSignalGuard::Undo undo;
  const void* data;
};
constexpr int mostGuards = 8;
Entry guards[mostGuards];
volatile sig_atomic_t active = 0;

// The handlers in place before the first guard, put back after the last.
struct sigaction before[std::size(endingSignals)];

extern "C" void undoThenEnd(int signal) {
  for (int i = active; i-- > 0;) guards[i].undo(guards[i].data);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void catchEndingSignals() {
  struct sigaction undo {};
  undo.sa_handler = undoThenEnd;
  // One ending signal at a time: a second one waits until the first has
  // undone everything.
  sigemptyset(&undo.sa_mask);
  for (int s : endingSignals) sigaddset(&undo.sa_mask, s);
  for (size_t i = 0; i < std::size(endingSignals); ++i) {
    ::sigaction(endingSignals[i], nullptr, &before[i]);
    if (before[i].sa_handler != SIG_IGN) ::sigaction(endingSignals[i], &undo, nullptr);
  }
}

void releaseEndingSignals() {
  for (size_t i = 0; i < std::size(endingSignals); ++i) ::sigaction(endingSignals[i], &before[i], nullptr);
}

}  // namespace

EndingSignalGuard::EndingSignalGuard(Undo undo, const void* data) : depth_(active) {
  // Nesting deeper than a handful means a guard was never ended: a fault of
  // the program, not of its input.
  if (depth_ >= mostGuards) std::abort();
  guards[depth_] = Entry{undo, data};
  active = depth_ + 1;
  if (depth_ == 0) catchEndingSignals();
}

EndingSignalGuard::~EndingSignalGuard() {
  if (depth_ == 0) releaseEndingSignals();
  active = depth_;
}

}  // namespace tarn
