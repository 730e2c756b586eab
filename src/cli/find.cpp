/*
 * Walks down the command tree from the root, one command word at a time. Each step asks
 * firstCommandWord for the next word that is neither an option nor an option's value, looks it up
 * among the children and takes it out, so that what is left holds the options and arguments in the
 * order they were typed.
 */
#include "cli/find.h"

#include <algorithm>

#include "cli/options.h"
#include "cli/suggest.h"
#include "text/quote.h"

namespace tarn::cli {

size_t firstCommandWord(Command& cmd, const Args& words) {
  OptionView view(cmd);
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") break;
    if (word.empty()) continue;
    if (word[0] != '-') return i;
    // Steps over the value: with --out taking one, {"--out", "x", "build"} gives 2, not 1.
    if (view.takesNextWord(word)) ++i;
  }
  return std::string::npos;
}

Command* childNamed(const Command& cmd, std::string_view name) {
  for (Command* child : cmd.children) {
    if (child->name() == name) return child;
  }
  return nullptr;
}

Result<Found> findCommand(Command& root, const Args& words, GroupWords groupWords) {
  Found found{&root, words};
  for (;;) {
    // Scans again from the start with the options of the command reached so far, since options in
    // front of a command word stay in rest.
    size_t at = firstCommandWord(*found.command, found.rest);
    if (at == std::string::npos) break;
    const std::string& word = found.rest[at];
    Command* child = childNamed(*found.command, word);
    if (child == nullptr) {
      Command& cmd = *found.command;
      bool refused = cmd.parent == nullptr || (!cmd.action && groupWords == GroupWords::commands);
      // With an argument rule of its own, or without subcommands, the command keeps the word as an
      // argument instead.
      if (refused && !cmd.args && !cmd.children.empty()) {
        return Error("unknown command " + text::quote(word) + " for " + text::quote(cmd.path()) +
                     suggestionBlock(cmd, word));
      }
      break;
    }
    // The erase moves the words, so the reference word must not be read after it.
    found.rest.erase(found.rest.begin() + static_cast<ptrdiff_t>(at));
    found.command = child;
  }
  return found;
}

std::optional<UnknownFirstWord> unknownFirstWord(Command& root, const Args& words) {
  size_t at = firstCommandWord(root, words);
  if (at == std::string::npos || childNamed(root, words[at]) != nullptr) return std::nullopt;
  const auto word = words.begin() + static_cast<ptrdiff_t>(at);
  return UnknownFirstWord{Args(words.begin(), word), *word, Args(word + 1, words.end())};
}

bool isAvailable(const Command& cmd) {
  if (cmd.hidden || cmd.isHelpCommand) return false;
  if (cmd.action) return true;
  return std::any_of(cmd.children.begin(), cmd.children.end(),
                     [](const Command* c) { return isAvailable(*c); });
}

}  // namespace tarn::cli
