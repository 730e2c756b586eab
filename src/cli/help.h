#pragma once
// Help text (the Long or Short text, then the usage text) and usage text: the
// "Usage:", "Available Commands:", "Flags:" and "Global Flags:" sections.

#include <string>
#include <vector>

#include "cli/command.h"

namespace tarn::cli {

std::string helpText(Command& cmd);
std::string usageText(Command& cmd);

// The option lines of one section, sorted by name, help texts in one column
// three characters after the longest prefix; no final newline.
std::string optionLines(std::vector<Option*> options);

}  // namespace tarn::cli
