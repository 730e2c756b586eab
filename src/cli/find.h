#pragma once
// Finding the command that the command words name, from the root down.

#include <cstddef>
#include <optional>
#include <string>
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

// What a word that names no subcommand of a group (a command without an action)
// is: a mistyped command word, or, for the `help` command's topic, an argument.
enum class GroupWords { commands, topic };

// Matches command words exactly. A word that names no subcommand ends the search;
// at the root, and at a group unless the words are a help topic, it fails with
// "unknown command %q for %q" and the suggestion block, and elsewhere it stays a
// positional argument.
Result<Found> findCommand(Command& root, const Args& words, GroupWords groupWords = GroupWords::commands);

// A first command word that names no command of the root, split from the
// words before it (the root's options) and after it.
struct UnknownFirstWord {
  Args before;
  std::string word;
  Args after;
};
std::optional<UnknownFirstWord> unknownFirstWord(Command& root, const Args& words);

// True when `cmd` is listed as a command one can run: not hidden and with an
// action or an available subcommand. The built-in `help` is never available.
bool isAvailable(const Command& cmd);

}  // namespace tarn::cli
