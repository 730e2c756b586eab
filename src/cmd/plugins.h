#pragma once
// Plugins: executables named tarn-<word> on PATH, which run as the command
// <word> when tarn has none of that name, in the settings of the run.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "cmd/context.h"

namespace tarn::cmd {

inline constexpr std::string_view pluginPrefix = "tarn-";

// A file named tarn-<word> in a folder of PATH.
struct PluginFile {
  std::string word;
  std::string path;
  bool executable = false;
};

// Every such file, in the order of PATH's folders. Only absolute folders are
// searched: a relative one would run whatever the working folder holds.
std::vector<PluginFile> pluginFiles();

// The first executable tarn-<word> on PATH. A word that holds a slash, or is
// empty, names none.
std::optional<std::string> pluginPath(std::string_view word);

// tarn's environment with each named variable set to its value, or left out
// where it has none.
using EnvironmentChanges = std::vector<std::pair<std::string_view, std::optional<std::string>>>;
std::vector<std::string> environmentWith(const EnvironmentChanges& changes);

// The environment of a program tarn hands the run over to: tarn's own, with
// the run's base URL in TARNELLE_API_URL, its context in TARN_CONTEXT (unset
// when there is none) and its output form in TARN_OUTPUT, and TARNELLE_TOKEN
// holding `token`, or unset when that is empty.
std::vector<std::string> handOverEnvironment(const Settings& settings, const std::string& token);

// Replaces tarn with the program at `path`, so that its streams, signals and
// exit status are the run's; returns only when that fails.
Status replaceWith(const std::string& path, const cli::Args& argv, const std::vector<std::string>& env);

// What `path __complete <words>` answers, read as tarn's own answer is; nothing
// when it fails, answers nonsense or outlasts the completion budget.
cli::Completion completionOf(const std::string& path, const cli::Args& words,
                             const std::vector<std::string>& env);

// `plugin list`.
cli::Command& pluginCmd(Nodes& nodes, RunContext& ctx);

}  // namespace tarn::cmd
