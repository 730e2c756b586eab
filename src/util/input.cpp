/*
 * Reads from a descriptor with plain read calls, taking up any that a signal cut short and turning
 * other failures into an Error. Input is taken whole, line by line through a LineReader that keeps
 * the bytes read past a line for its next call, or as one line with the terminal's echo off. For
 * that last way, a signal guard holds the saved settings, so echo comes back whether the read ends
 * or a signal ends the run.
 */
#include "util/input.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "util/errno_text.h"
#include "util/signal_guard.h"

namespace tarn {

namespace {

// A signal that ends the run at the prompt must not leave the user's terminal
// without echo.
struct ShownTerminal {
  int fd;
  termios settings;
};

void showAgain(const void* data) {
  const auto* shown = static_cast<const ShownTerminal*>(data);
  (void)::tcsetattr(shown->fd, TCSANOW, &shown->settings);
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
    // Tested before the append, so the text never grows past the limit; exactly `limit` bytes
    // still pass.
    if (bytes.size() + static_cast<size_t>(n) > limit)
      return Error("read standard input: more than " + std::to_string(limit) + " bytes");
    bytes.append(buf, static_cast<size_t>(n));
  }
}

Result<std::optional<std::string>> LineReader::next() {
  size_t searched = 0;
  for (;;) {
    if (size_t end = held_.find('\n', searched); end != std::string::npos) {
      std::string line = held_.substr(0, end > 0 && held_[end - 1] == '\r' ? end - 1 : end);
      held_.erase(0, end + 1);
      return std::optional<std::string>(std::move(line));
    }
    if (held_.size() > longest_)
      return Error("read standard input: a line of more than " + std::to_string(longest_) + " bytes");
    if (ended_) {
      if (held_.empty()) return std::optional<std::string>();
      return std::optional<std::string>(std::exchange(held_, {}));
    }
    // What is held has no newline, so the next search starts after it: with "ab" held and "c\nd"
    // read, it starts at 2, gives "abc" and keeps "d".
    searched = held_.size();
    char buf[4096];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error("read standard input: " + errnoText(errno));
    if (n == 0) ended_ = true;
    held_.append(buf, static_cast<size_t>(n));
  }
}

bool isTerminalInput(int fd) { return ::isatty(fd) == 1; }

Result<std::string> readHiddenLine(int fd, const std::function<void()>& prompt) {
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) return Error("read the terminal: " + errnoText(errno));
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  const ShownTerminal shown{fd, saved};
  // Set before echo goes off, so no signal finds it off with nothing to restore it. `shown` is
  // declared earlier and so outlives the guard that points at it.
  EndingSignalGuard guard(showAgain, &shown);
  if (::tcsetattr(fd, TCSAFLUSH, &quiet) != 0) return Error("read the terminal: " + errnoText(errno));
  prompt();
  std::string line;
  int err = 0;
  for (char c;;) {
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0 || c == '\n' || c == '\r') break;
    line += c;
  }
  (void)::tcsetattr(fd, TCSAFLUSH, &saved);
  if (err != 0) return Error("read the terminal: " + errnoText(err));
  return line;
}

}  // namespace tarn
