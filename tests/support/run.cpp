#include "support/run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace tarn::testing {
namespace {

bool inherited(const std::string& entry) {
  static const char* const dropped[] = {
      "TARNELLE_", "TARN_", "HOME=", "XDG_CONFIG_HOME=", "HTTP_PROXY=", "HTTPS_PROXY=", "NO_PROXY=",
      "http_proxy=", "https_proxy=", "no_proxy=", "ALL_PROXY=", "all_proxy=",
      // What decides colour and paging on a terminal is each test's to set.
      "NO_COLOR=", "CLICOLOR_FORCE=", "TERM=", "PAGER=", "LESS=", "LV="};
  for (const char* p : dropped) {
    if (entry.rfind(p, 0) == 0) return false;
  }
  return true;
}

}  // namespace

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tarn-test-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

RunResult runTarn(const std::vector<std::string>& args, const RunOptions& options) {
  TempDir home;
  std::map<std::string, std::optional<std::string>> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (!inherited(entry)) continue;
    auto eq = entry.find('=');
    vars[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
  }
  vars["HOME"] = home.path();
  for (const auto& [k, v] : options.env) vars[k] = v;
  std::vector<std::string> envText;
  for (const auto& [k, v] : vars) {
    if (v) envText.push_back(k + "=" + *v);
  }

  std::vector<char*> argv;
  std::string binary = TARN_BINARY;
  argv.push_back(binary.data());
  std::vector<std::string> argsCopy = args;
  for (auto& a : argsCopy) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  TempDir work;
  std::string cwd = options.cwd.empty() ? work.path() : options.cwd;

  // Standard input is a file of its own, so that no write to a pipe can wait on the child.
  std::string inputPath = work.path() + "/.stdin";
  {
    std::ofstream in(inputPath, std::ios::binary);
    in << options.input;
    if (!in) throw std::runtime_error("cannot write standard input");
  }

  int outPipe[2], errPipe[2];
  // A stream to a terminal is a pseudo-terminal of its own, in raw mode so that
  // what tarn writes is what is read back (no newline translation); fds[0] is
  // the terminal's controlling side, fds[1] the program's.
  auto channel = [&options](int fds[2], bool terminal) {
    if (!terminal) return pipe(fds) == 0;
    termios raw{};
    cfmakeraw(&raw);
    winsize size{};
    size.ws_row = options.rows;
    size.ws_col = options.columns;
    return openpty(&fds[0], &fds[1], nullptr, &raw, &size) == 0;
  };
  if (!channel(outPipe, options.terminal) || !channel(errPipe, options.terminal || options.stderrTerminal)) {
    throw std::runtime_error("pipe failed");
  }
  // A terminal the way a user's is set up (echo on, line editing).
  int inPipe[2] = {-1, -1};
  const bool typing = options.typed || !options.keys.empty();
  if (typing && openpty(&inPipe[1], &inPipe[0], nullptr, nullptr, nullptr) != 0)
    throw std::runtime_error("pipe failed");
  termios found{};
  if (typing) tcgetattr(inPipe[1], &found);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A session of its own, whose controlling terminal is the typing one.
    if (!options.keys.empty() && (setsid() < 0 || ioctl(inPipe[0], TIOCSCTTY, 0) != 0)) _exit(126);
    int input = inPipe[0] >= 0 ? inPipe[0] : open(inputPath.c_str(), O_RDONLY);
    dup2(input, 0);
    close(input);
    if (inPipe[1] >= 0) close(inPipe[1]);
    if (!options.stdoutFile.empty()) {
      int fd = open(options.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) _exit(126);
      dup2(fd, 1);
      close(fd);
    } else {
      dup2(outPipe[1], 1);
    }
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(outPipe[1]);
    close(errPipe[0]);
    close(errPipe[1]);
    // Nothing of the test process goes along (its servers' sockets): a run
    // starts with its standard streams alone, as from a shell.
    close_range(3, ~0U, 0);
    // The program is found while the run is still the test's own: another user
    // may not pass through the folders above the build (a checkout under
    // `mktemp -d`), though it may run the program itself.
    int program = options.user ? open(argv[0], O_PATH | O_CLOEXEC) : -1;
    if (options.user && program < 0) _exit(127);
    // Last, so that nothing opened here takes the number.
    if (options.closeStdout) close(1);
    if (options.user &&
        (setgroups(0, nullptr) != 0 || setgid(*options.user) != 0 || setuid(*options.user) != 0))
      _exit(126);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (int i = 0; i < options.inheritedFiles; ++i) {
      if (open("/dev/null", O_RDONLY) < 0) _exit(126);
    }
    if (options.openFiles > 0) {
      rlimit limit{options.openFiles, options.openFiles};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    }
    if (options.addressSpace > 0) {
      rlimit limit{options.addressSpace, options.addressSpace};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    if (program >= 0)
      fexecve(program, argv.data(), envp.data());
    else
      execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  if (inPipe[0] >= 0) close(inPipe[0]);

  RunResult result;
  bool signalled = false;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  char buf[65536];
  bool typed = !options.typed;
  size_t step = 0, searchedFrom = 0;
  auto lastStep = std::chrono::steady_clock::now();
  int modeLooks = 0;
  while (open > 0) {
    if (!typed && result.err.find(options.typedAfter) != std::string::npos) {
      (void)!write(inPipe[1], options.typed->data(), options.typed->size());
      typed = true;
    }
    bool awaitingMode = false;
    while (step < options.keys.size()) {
      const RunOptions::Keys& k = options.keys[step];
      size_t at = result.out.find(k.after, searchedFrom);
      if (at == std::string::npos) break;
      termios mode{};
      // Looked at again every few milliseconds, for at most five seconds.
      awaitingMode = k.keyByKey && modeLooks < 1000 && tcgetattr(inPipe[1], &mode) == 0 &&
                     (mode.c_lflag & ICANON) != 0;
      if (awaitingMode) {
        ++modeLooks;
        break;
      }
      modeLooks = 0;
      searchedFrom = at + k.after.size();
      (void)!write(inPipe[1], k.keys.data(), k.keys.size());
      if (k.signal != 0) kill(pid, k.signal);
      lastStep = std::chrono::steady_clock::now();
      ++step;
    }
    // A run typed at that waits for what never comes ends, rather than the
    // test: twenty seconds after the last step, even while it keeps drawing.
    int wait = -1;
    if (!options.keys.empty()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(lastStep + std::chrono::seconds(20) -
                                                                        std::chrono::steady_clock::now());
      wait = static_cast<int>(std::max<long long>(left.count(), 0));
    }
    // A key that waits for the terminal's mode is tried again soon.
    if (awaitingMode) wait = std::min(wait, 5);
    int ready = poll(fds, 2, wait);
    if (ready == 0 && awaitingMode) continue;
    if (ready == 0) {
      kill(pid, SIGKILL);
      lastStep = std::chrono::steady_clock::now() + std::chrono::hours(1);
      continue;
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
        if (!signalled && options.signal != 0 && i == 1 &&
            result.err.find(options.signalAfter) != std::string::npos) {
          kill(pid, options.signal);
          signalled = true;
        }
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  if (typing) {
    termios left{};
    result.echoLeftOn = tcgetattr(inPipe[1], &left) == 0 && (left.c_lflag & ECHO) != 0;
    result.terminalLeftAsFound = left.c_iflag == found.c_iflag && left.c_oflag == found.c_oflag &&
                                 left.c_lflag == found.c_lflag &&
                                 std::memcmp(left.c_cc, found.c_cc, sizeof found.c_cc) == 0;
    // Whatever the terminal echoes of it; once tarn has gone only its end is left.
    fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(inPipe[1], buf, sizeof buf)) > 0;)
      result.echoed.append(buf, static_cast<size_t>(n));
    close(inPipe[1]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace tarn::testing
