#include "text/screen.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Runs `command` with `text` on its standard input and `out` as its standard
// output; false when it could not run at all (no shell, or the shell found no
// such command), so the text is still to be shown.
bool runPager(const std::string& command, std::string_view text, int out, std::string& why) {
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) {
    why = errnoText(errno);
    return false;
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
  // end under it and leave it behind. A pager quit early closes its end: the
  // write fails with EPIPE instead of SIGPIPE ending tarn, and that is no failure.
  // tarn ignores them before the pager exists, so that a key pressed as it
  // starts cannot end tarn; the pager itself starts with the default actions.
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
  close(in[0]);
  int status = 0;
  if (spawned == 0) {
    (void)FdSink(in[1], "pager").write(text);
    close(in[1]);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  } else {
    close(in[1]);
  }
  sigaction(SIGPIPE, &pipeBefore, nullptr);
  sigaction(SIGINT, &intBefore, nullptr);
  sigaction(SIGQUIT, &quitBefore, nullptr);
  if (spawned != 0) {
    why = errnoText(spawned);
    return false;
  }
  // A pager quit by its user ends with 0; any other status (the shell's 126 and
  // 127 for a command it could not find or execute among them) means the text
  // may never have been shown.
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    why = "exit status " + std::to_string(WEXITSTATUS(status));
    return false;
  }
  return true;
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
  std::string why;
  if (runPager(command, text, to_.fd(), why)) return {};
  std::string warning = "warning: pager " + quote(command) + " could not run (" + why +
                        "); the output follows unpaged";
  (void)warnings_->write(toned(warning, Tone::yellow, warnings_->color()) + "\n");
  return to_.write(text);
}

}  // namespace tarn::text
