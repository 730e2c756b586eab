#include "util/input.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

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
  const ShownTerminal shown{fd, saved};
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
