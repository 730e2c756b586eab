/*
 * Hands the run over to a plugin, or asks one for completions. For a hand-over, the environment is
 * rebuilt with the run's settings and execve replaces the process. For completion, a child is
 * spawned with its output on a pipe, read under a deadline and a size bound, then reaped, and its
 * text is parsed. A completion that goes wrong at any of these steps comes back empty rather than
 * as an error.
 */
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

#include "cmd/complete_args.h"
#include "cmd/plugins.h"
#include "cmd/settings.h"
#include "util/errno_text.h"

extern char** environ;

namespace tarn::cmd {
namespace {

// More than any answer a shell would list.
constexpr size_t mostAnswerBytes = 1 << 20;

// The null-ended array that exec and spawn expect. It points into `texts`, which must stay alive
// and unchanged while the array is in use.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// An answer of tarn's own form: candidate lines, then ":files" or ":nofiles"
// and perhaps a count.
std::optional<cli::Completion> readAnswer(std::string_view text) {
  // The final newline shows that the last line arrived whole; without it the answer is refused.
  if (!text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);
  size_t lastStart = text.rfind('\n') == std::string_view::npos ? 0 : text.rfind('\n') + 1;
  std::string_view last = text.substr(lastStart);
  cli::Completion answer;
  if (last == ":files" || last.starts_with(":files ")) {
    answer.files = true;
  } else if (last != ":nofiles" && !last.starts_with(":nofiles ")) {
    return std::nullopt;
  }
  // Each line here ends before lastStart, so the find always succeeds. For "a\tdesc\n:nofiles\n",
  // lastStart is 7 and the one pass yields candidate "a" with description "desc".
  for (size_t at = 0; at < lastStart;) {
    size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end - at);
    size_t tab = line.find('\t');
    answer.candidates.push_back({std::string(line.substr(0, tab)),
                                 tab == std::string_view::npos ? "" : std::string(line.substr(tab + 1))});
    at = end + 1;
  }
  return answer;
}

// What the child writes to `fd` until it closes it, the bound is passed or
// the budget is spent; nullopt for the last two.
std::optional<std::string> readUntilClosed(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string text;
  char buffer[16384];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                      std::chrono::steady_clock::now());
    // Also keeps a negative time-out from poll, which would wait without limit. Less than a whole
    // millisecond left counts as spent.
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    // An interrupted wait goes round again, and the time left is worked out afresh, so signals do
    // not stretch the budget.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > mostAnswerBytes) return std::nullopt;
  }
}

}  // namespace

std::vector<std::string> environmentWith(const EnvironmentChanges& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry = *e;
    std::string_view name = entry.substr(0, entry.find('='));
    // Inherited entries that a change names are dropped first, so a variable to be unset is gone
    // and one to be set does not appear twice.
    if (std::none_of(changes.begin(), changes.end(),
                     [&](const auto& change) { return change.first == name; }))
      env.emplace_back(entry);
  }
  for (const auto& [name, value] : changes) {
    if (value) env.push_back(std::string(name) + "=" + *value);
  }
  return env;
}

std::vector<std::string> handOverEnvironment(const Settings& settings, const std::string& token) {
  // No value means the variable is removed, so a TARNELLE_TOKEN that tarn itself inherited does
  // not reach the program when `token` is empty.
  auto unlessEmpty = [](const std::string& v) { return v.empty() ? std::nullopt : std::optional(v); };
  return environmentWith({{"TARNELLE_API_URL", settings.apiURL},
                          {"TARN_CONTEXT", unlessEmpty(settings.context)},
                          {"TARN_OUTPUT", settings.output},
                          {"TARNELLE_TOKEN", unlessEmpty(token)}});
}

Status replaceWith(const std::string& path, const cli::Args& argv, const std::vector<std::string>& env) {
  // Copies, because execve takes pointers to non-const text.
  std::vector<std::string> args = argv, vars = env;
  ::execve(path.c_str(), pointers(args).data(), pointers(vars).data());
  return Error("run " + path + ": " + errnoText(errno));
}

cli::Completion completionOf(const std::string& path, const cli::Args& words,
                             const std::vector<std::string>& env) {
  int out[2];
  // Close-on-exec keeps both pipe ends out of the program; the dup2 below gives it the write end
  // as its standard output, without that flag.
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec. With the default restored, a plugin that writes
  // after tarn has closed the pipe is ended by SIGPIPE.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<std::string> args{path, "__complete"};
  args.insert(args.end(), words.begin(), words.end());
  std::vector<std::string> vars = env;
  pid_t pid = 0;
  int spawned = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, pointers(args).data(),
                              pointers(vars).data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return {};
  }
  // The parent's write end is closed by now; were it still open, the read would not see the end of
  // the answer.
  std::optional<std::string> text = readUntilClosed(out[0],
                                                    std::chrono::steady_clock::now() + completionBudget);
  ::close(out[0]);
  // Our own child, gone or given up on: it must not outlive the completion.
  if (!text) ::kill(pid, SIGKILL);
  int status = 0;
  // Reaps the child whether it was killed or ended by itself, and retries when a signal interrupts
  // the wait.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A well-formed answer is dropped too if the plugin exits with a failure.
  if (!text || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return readAnswer(*text).value_or(cli::Completion{});
}

}  // namespace tarn::cmd
