#include "util/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace tarn {

namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
// The pipe the handler writes a byte into; -1 when there is none.
int told[2] = {-1, -1};
struct sigaction before {};

extern "C" void markInterrupt(int) {
  int saved = errno;
  interrupted.store(true);
  if (told[1] >= 0) (void)!::write(told[1], "!", 1);
  errno = saved;
}

void drain() {
  char buf[64];
  while (told[0] >= 0 && ::read(told[0], buf, sizeof buf) > 0) {
  }
}

}  // namespace

InterruptCatcher::InterruptCatcher() {
  interrupted.store(false);
  if (::pipe2(told, O_CLOEXEC | O_NONBLOCK) != 0) told[0] = told[1] = -1;
  struct sigaction mark {};
  mark.sa_handler = markInterrupt;
  sigemptyset(&mark.sa_mask);
  // No SA_RESTART: the call that waits is to hear of it.
  mark.sa_flags = 0;
  ::sigaction(SIGINT, &mark, &before);
}

InterruptCatcher::~InterruptCatcher() {
  ::sigaction(SIGINT, &before, nullptr);
  for (int& end : told) {
    if (end >= 0) ::close(end);
    end = -1;
  }
}

bool InterruptCatcher::came() const { return interrupted.load(); }

bool InterruptCatcher::take() {
  drain();
  return interrupted.exchange(false);
}

int InterruptCatcher::fd() const { return told[0]; }

}  // namespace tarn
