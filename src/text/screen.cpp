#include "text/screen.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "text/cells.h"
#include "text/quote.h"
#include "text/style.h"
#include "util/errno_text.h"

extern char** environ;

namespace tarn::text {

namespace {

// The environment of the pager: the run's, with less and lv told to quit at
// once when the text fits, to pass colours through and to leave the screen as
// it was, unless the user chose their own options.
std::vector<std::string> pagerEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  if (std::getenv("LESS") == nullptr) env.emplace_back("LESS=FRX");
  if (std::getenv("LV") == nullptr) env.emplace_back("LV=-c");
  return env;
}

// How a pager went: whether it started, how much of the text it read, and how
// it ended.
struct Paged {
  bool started = false;
  size_t read = 0;
  int status = 0;   // as waitpid gives it
  std::string why;  // when it did not start
};

// Writes `text` to `fd`, which does not block, until all is written or the
// pager `pid` has ended; returns the bytes written, and sets `status` and
// `ended` when it saw the pager end.
size_t feed(int fd, std::string_view text, pid_t pid, int& status, bool& ended) {
  size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) break;
    // The pipe is full: the pager is reading at its own pace, or has gone.
    pid_t gone = waitpid(pid, &status, WNOHANG);
    if (gone == pid) {
      ended = true;
      break;
    }
    pollfd room{fd, POLLOUT, 0};
    (void)::poll(&room, 1, 100);
  }
  return written;
}

// Runs `command` with `text` on its standard input and `out` as its standard
// output. The read end of the pipe stays open here too, so that what the pager
// left unread can be counted once it has ended.
Paged runPager(const std::string& command, std::string_view text, int out) {
  Paged paged;
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) {
    paged.why = errnoText(errno);
    return paged;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  if (out != 1) posix_spawn_file_actions_adddup2(&actions, out, 1);
  std::vector<std::string> env = pagerEnvironment();
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string shell = "/bin/sh", flag = "-c", line = command;
  char* argv[] = {shell.data(), flag.data(), line.data(), nullptr};
  // While the pager runs, the terminal is the pager's: Ctrl-C and Ctrl-\ are
  // for it to handle (less stops reading, then waits for q), and tarn must not
  // end under it and leave it behind. tarn ignores them before the pager
  // exists, so that a key pressed as it starts cannot end tarn; the pager
  // itself starts with the default actions.
  struct sigaction ignore = {}, pipeBefore = {}, intBefore = {}, quitBefore = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &pipeBefore);
  sigaction(SIGINT, &ignore, &intBefore);
  sigaction(SIGQUIT, &ignore, &quitBefore);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGQUIT}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, shell.c_str(), &actions, &attributes, argv, envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned == 0) {
    paged.started = true;
    // A pager quit early leaves the rest unread, which is no failure.
    (void)fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
    bool ended = false;
    size_t written = feed(in[1], text, pid, paged.status, ended);
    close(in[1]);
    while (!ended && waitpid(pid, &paged.status, 0) < 0 && errno == EINTR) {
    }
    int unread = 0;
    if (ioctl(in[0], FIONREAD, &unread) != 0) unread = 0;
    paged.read = written - std::min(written, static_cast<size_t>(unread));
  } else {
    close(in[1]);
    paged.why = errnoText(spawned);
  }
  close(in[0]);
  sigaction(SIGPIPE, &pipeBefore, nullptr);
  sigaction(SIGINT, &intBefore, nullptr);
  sigaction(SIGQUIT, &quitBefore, nullptr);
  return paged;
}

}  // namespace

bool fitsScreen(std::string_view text, size_t rows, size_t columns) {
  if (rows == 0 || columns == 0) return false;
  size_t used = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    size_t width = cellWidth(text.substr(0, end));
    used += width == 0 ? 1 : (width + columns - 1) / columns;
    // The last row is the prompt's, once the text is shown.
    if (used >= rows) return false;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return true;
}

Status Screen::write(std::string_view bytes) {
  if (!pager_) return to_.write(bytes);
  held_.append(bytes);
  return {};
}

void Screen::page(std::string command, Sink& warnings) {
  if (!to_.terminal() || to_.fd() < 0) return;
  pager_ = std::move(command);
  warnings_ = &warnings;
}

Status Screen::finish() {
  if (!pager_) return {};
  std::string command = std::move(*pager_);
  pager_.reset();
  std::string text = std::move(held_);
  held_.clear();
  if (text.empty()) return {};
  winsize size{};
  if (ioctl(to_.fd(), TIOCGWINSZ, &size) != 0) size = {};
  if (fitsScreen(text, size.ws_row, size.ws_col)) return to_.write(text);
  Paged paged = runPager(command, text, to_.fd());
  const bool failed = WIFEXITED(paged.status) && WEXITSTATUS(paged.status) != 0;
  const std::string status = "exit status " + std::to_string(WEXITSTATUS(paged.status));
  auto warn = [&](const std::string& warning) {
    (void)warnings_->write(
        toned("warning: pager " + quote(command) + " " + warning, Tone::yellow, warnings_->color()) + "\n");
  };
  // A pager that read some of the text showed it (a user may quit before the
  // end); one that did not start or read nothing (the shell's 127 for a
  // command it could not find) may never have shown any.
  if (paged.started && paged.read > 0) {
    if (failed) warn("ended with " + status + " after reading the output");
    return {};
  }
  std::string why = !paged.started ? paged.why : failed ? status : "it read none of the output";
  warn("could not run (" + why + "); the output follows unpaged");
  return to_.write(text);
}

}  // namespace tarn::text
