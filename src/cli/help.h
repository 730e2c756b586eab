#pragma once
// Help text (the Long or Short text, then the usage text) and usage text: the
// "Usage:", "Available Commands:", "Flags:" and "Global Flags:" sections.

#include <string>
#include <vector>

#include "cli/command.h"

namespace tarn::cli {

std::string helpText(Command& cmd);
std::string usageText(Command& cmd);

// The lines of the "Usage:" section, without their indent: the use line when
// the command has an action, then "<path> [command]" when it has subcommands.
std::vector<std::string> useLines(Command& cmd);
// The subcommands listed under "Available Commands:", sorted by name.
std::vector<Command*> listedCommands(const Command& cmd);
// The options a section shows: hidden ones left out, sorted by name.
std::vector<Option*> shownOptions(std::vector<Option*> options);
// What help writes after an option's help text: " (default ...)", or "" for a
// zero default.
std::string defaultNote(const Option& option);

// The option lines of one section, sorted by name, help texts in one column
// three characters after the longest prefix; no final newline.
std::string optionLines(std::vector<Option*> options);

}  // namespace tarn::cli
