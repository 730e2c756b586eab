#pragma once
// Aliases: names the user gives to command lines of theirs, kept in the
// `aliases` mapping of the user's configuration file (the file `config set`
// writes; never one of the working folder, where anyone's file may lie).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cmd/context.h"

namespace tarn::cmd {

struct Alias {
  std::string name;
  std::string expansion;
  // Written with a leading "!": the rest is a command line for the shell.
  bool throughShell() const { return expansion.starts_with('!'); }
};

// The aliases of the user's configuration file, by name. One whose value is no
// text is left out, with a warning line in `warnings`.
std::vector<Alias> userAliases(std::vector<std::string>& warnings);

// The alias `name`, if there is one; when its value is no text, a warning
// line in `warnings` instead.
std::optional<Alias> userAlias(std::string_view name, std::vector<std::string>& warnings);

// What the words of a command line that begins with the alias `alias` become:
// `before`, its expansion split as a shell splits words, then `after`.
Result<cli::Args> expanded(const Alias& alias, const cli::Args& before, const cli::Args& after);

// The `alias` group: set, list, delete.
cli::Command& aliasCmd(Nodes& nodes, RunContext& ctx);

}  // namespace tarn::cmd
