#pragma once
// Runs the built `tarn` binary as a user would, with a controlled environment:
// no inherited TARNELLE_/TARN_ variables, proxies, colour or pager switches,
// and a temporary HOME.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/sanitizers.h"

namespace tarn::testing {

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;
  std::string echoed;       // what the terminal of `RunOptions::typed` showed
  bool echoLeftOn = false;  // whether that terminal echoes again once tarn has gone
  // Whether the terminal of `RunOptions::keys` was left as it was found.
  bool terminalLeftAsFound = false;
};

struct RunOptions {
  // Variables added to (or, with std::nullopt, removed from) the clean environment.
  std::map<std::string, std::optional<std::string>> env = {};
  std::string cwd = {};  // working folder; a fresh temporary one when empty
  bool closeStdout = false;
  // When not empty: standard output is this file, opened for writing (such as /dev/full).
  std::string stdoutFile = {};
  // Standard output and standard error are terminals (pseudo-terminals), not pipes.
  bool terminal = false;
  // When not 0: the child's address space is limited to this many bytes, so
  // that running out of memory is quick and harms nothing else.
  size_t addressSpace = 0;
  // Standard error is a pseudo-terminal (in raw mode, so bytes pass unchanged)
  // instead of a pipe; what reaches it is still collected in `err`.
  bool stderrTerminal = false;
  // When not 0: the most descriptors the run may have open (RLIMIT_NOFILE),
  // and how many it starts with beyond the standard three (on /dev/null), as
  // when a parent leaves its own open.
  size_t openFiles = 0;
  int inheritedFiles = 0;
  // When not 0: the signal sent to the run once standard error has shown
  // `signalAfter`.
  int signal = 0;
  std::string signalAfter = {};
  // When set: the run is this user's (and group's), for tests run as root.
  std::optional<unsigned> user = std::nullopt;
  // What standard input holds; empty by default, as /dev/null is.
  std::string input = {};
  // The size of those terminals, in cells.
  unsigned short rows = 24;
  unsigned short columns = 80;
  // Standard input is a pseudo-terminal with its usual echo, on which `typed`
  // is typed once standard error shows `typedAfter`.
  std::optional<std::string> typed = std::nullopt;
  std::string typedAfter = {};
  // Standard input is that kind of terminal too, and the run's controlling
  // terminal, so that Ctrl-C typed on it interrupts; each step's `keys` are
  // typed once standard output shows its `after`, searched for from where the
  // step before found its own, and then its `signal`, if any, sent to the run.
  // With `keyByKey`, the keys wait until the terminal also reads key by key
  // (out of canonical mode), as a line editor sets it once it reads: typed
  // before, Ctrl-D would be the end of a line rather than a key.
  struct Keys {
    std::string after;
    std::string keys = {};
    int signal = 0;
    bool keyByKey = false;
  };
  std::vector<Keys> keys = {};
};

// Whether the build runs under the address sanitizer, which holds what is
// freed for a while.
#ifdef TARN_ADDRESS_SANITIZED
inline constexpr bool addressSanitized = true;
#else
inline constexpr bool addressSanitized = false;
#endif
// Whether it runs under any sanitizer whose shadow memory no small
// address-space limit leaves room for (see util/sanitizers.h).
#ifdef TARN_SANITIZED
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif

RunResult runTarn(const std::vector<std::string>& args, const RunOptions& options = {});

// A fresh temporary folder, removed with everything in it when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tarn::testing
