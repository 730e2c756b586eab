#pragma once
// Finding the command that the command words name, from the root down.

#include <cstddef>
#include <string_view>

#include "cli/command.h"

namespace tarn::cli {

struct Found {
  Command* command;
  Args rest;  // the words with the command words taken out
};

// The position in `words` of the first word that is neither an option nor an
// option's value, for the options of `cmd`; npos when there is none before "--".
size_t firstCommandWord(Command& cmd, const Args& words);

// The direct subcommand named exactly `name`, or nullptr.
Command* childNamed(const Command& cmd, std::string_view name);

// Matches command words exactly; a word that names no subcommand ends the search
// and stays a positional argument, except at the root, where it fails with
// "unknown command %q for %q" and the suggestion block.
Result<Found> findCommand(Command& root, const Args& words);

// True when `cmd` is listed as a command one can run: not hidden and with an
// action or an available subcommand. The built-in `help` is never available.
bool isAvailable(const Command& cmd);

}  // namespace tarn::cli
