#include "util/quit_signal.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace tarn {

namespace {

constexpr int quitSignals[] = {SIGINT, SIGTERM};

EndingSignalGuard::Undo undoOnQuit = nullptr;
const void* undoData = nullptr;
volatile sig_atomic_t writing = 0;
volatile sig_atomic_t quitAsked = 0;
bool living = false;
struct sigaction before[2];

extern "C" void quit(int) {
  // A second signal does not wait: a write may be stuck on a reader that
  // stopped reading.
  if (writing && !quitAsked) {
    quitAsked = 1;
    return;
  }
  undoOnQuit(undoData);
  ::_exit(0);
}

}  // namespace

QuitOnSignal::QuitOnSignal(EndingSignalGuard::Undo undo, const void* data) {
  // Two at once would put back each other's handlers: a fault of the program.
  if (living) std::abort();
  living = true;
  undoOnQuit = undo;
  undoData = data;
  writing = 0;
  quitAsked = 0;
  ending_.emplace(undo, data);
  struct sigaction handler {};
  handler.sa_handler = quit;
  sigemptyset(&handler.sa_mask);
  for (int s : quitSignals) sigaddset(&handler.sa_mask, s);
  for (int i = 0; i < 2; ++i) {
    ::sigaction(quitSignals[i], nullptr, &before[i]);
    // A signal ignored when the run began (as under nohup) stays ignored.
    if (before[i].sa_handler != SIG_IGN) ::sigaction(quitSignals[i], &handler, nullptr);
  }
}

QuitOnSignal::~QuitOnSignal() {
  for (int i = 0; i < 2; ++i) ::sigaction(quitSignals[i], &before[i], nullptr);
  ending_.reset();
  living = false;
}

bool QuitOnSignal::asked() const { return quitAsked != 0; }

QuitOnSignal::Writing::Writing(QuitOnSignal&) { writing = 1; }

QuitOnSignal::Writing::~Writing() { writing = 0; }

}  // namespace tarn
