#include "util/interrupt.h"

#include <signal.h>

namespace tarn {

namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
struct sigaction before {};

extern "C" void markInterrupt(int) { interrupted.store(true); }

}  // namespace

InterruptCatcher::InterruptCatcher() {
  interrupted.store(false);
  struct sigaction mark {};
  mark.sa_handler = markInterrupt;
  sigemptyset(&mark.sa_mask);
  // No SA_RESTART: the call that waits is to hear of it.
  mark.sa_flags = 0;
  ::sigaction(SIGINT, &mark, &before);
}

InterruptCatcher::~InterruptCatcher() { ::sigaction(SIGINT, &before, nullptr); }

bool InterruptCatcher::came() const { return interrupted.load(); }

bool InterruptCatcher::take() { return interrupted.exchange(false); }

}  // namespace tarn
