/*
 * Reads a descriptor to its end into a bounded string, or one line from a terminal with echo off.
 * readHiddenLine saves the terminal's settings, arms signal handlers that can restore them, turns
 * echo off, prompts, reads, then restores the settings and the handlers. The handlers find the
 * settings in file-level variables, so only one hidden read may run at a time.
 */
#include "util/input.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>

#include "util/errno_text.h"

namespace tarn {

namespace {

// A signal that ends the run at the prompt must not leave the user's terminal
// without echo: the handler puts the settings back first, then ends the run as
// the signal would have.
constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
volatile std::sig_atomic_t quietTerminal = -1;
termios shownSettings{};
struct sigaction before[std::size(endingSignals)];

// The signal is blocked while its handler runs, so the raised one takes effect on return, by then
// with its default action.
extern "C" void showThenEnd(int signal) {
  int fd = quietTerminal;
  if (fd >= 0) (void)::tcsetattr(fd, TCSANOW, &shownSettings);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void catchEndingSignals(int fd, const termios& shown) {
  shownSettings = shown;
  quietTerminal = fd;
  struct sigaction show {};
  show.sa_handler = showThenEnd;
  sigemptyset(&show.sa_mask);
  for (size_t i = 0; i < std::size(endingSignals); ++i) {
    ::sigaction(endingSignals[i], nullptr, &before[i]);
    // A signal the process already ignores, as under nohup, stays ignored.
    if (before[i].sa_handler != SIG_IGN) ::sigaction(endingSignals[i], &show, nullptr);
  }
}

void releaseEndingSignals() {
  // The handlers go first, so while one can still run it knows its terminal.
  for (size_t i = 0; i < std::size(endingSignals); ++i) ::sigaction(endingSignals[i], &before[i], nullptr);
  quietTerminal = -1;
}

}  // namespace

Result<std::string> readAllInput(int fd, size_t limit) {
  std::string bytes;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error("read standard input: " + errnoText(errno));
    if (n == 0) return bytes;
    // Checked before appending; exactly `limit` bytes still pass.
    if (bytes.size() + static_cast<size_t>(n) > limit)
      return Error("read standard input: more than " + std::to_string(limit) + " bytes");
    bytes.append(buf, static_cast<size_t>(n));
  }
}

bool isTerminalInput(int fd) { return ::isatty(fd) == 1; }

Result<std::string> readHiddenLine(int fd, const std::function<void()>& prompt) {
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) return Error("read the terminal: " + errnoText(errno));
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  // Armed before echo goes off, so an ending signal cannot slip in between and leave it off.
  catchEndingSignals(fd, saved);
  if (::tcsetattr(fd, TCSAFLUSH, &quiet) != 0) {
    // Saved because the calls in releaseEndingSignals may change errno.
    int failed = errno;
    releaseEndingSignals();
    return Error("read the terminal: " + errnoText(failed));
  }
  prompt();
  std::string line;
  int err = 0;
  // One byte at a time, so nothing after the line is taken from `fd`.
  for (char c;;) {
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0 || c == '\n' || c == '\r') break;
    line += c;
  }
  (void)::tcsetattr(fd, TCSAFLUSH, &saved);
  releaseEndingSignals();
  if (err != 0) return Error("read the terminal: " + errnoText(err));
  return line;
}

}  // namespace tarn
