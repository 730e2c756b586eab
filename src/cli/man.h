#pragma once
// Manual pages in roff (the man macros), one per command path, drawn from the
// same tree and texts as help, so the two cannot disagree; and the hidden
// `__man <folder>` command that writes them at build time.

#include <string>
#include <vector>

#include "cli/command.h"

namespace tarn::cli {

inline constexpr const char* kManCommand = "__man";

struct ManPage {
  std::string name;  // the command path with "-" for the spaces: "app-repo-list"
  std::string text;
};

// The page of `cmd`: NAME, SYNOPSIS, DESCRIPTION, COMMANDS, OPTIONS, GLOBAL
// OPTIONS, the root's manual sections, SEE ALSO (the parent and the subcommands).
ManPage manPage(Command& cmd);

// The pages of the root and of every command listed in help below it.
std::vector<ManPage> manPages(Command& root);

// Text as roff input: special characters escaped, non-ASCII characters as
// \[uXXXX], empty lines as paragraph breaks, indented lines kept as they are.
std::string roffText(std::string_view text);

// Writes "<name>.1" into `folder` for every page of `manPages(root)`.
Status writeManPages(Command& root, const std::string& folder);

}  // namespace tarn::cli
