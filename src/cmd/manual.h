#pragma once
// What tarn's manual pages say beyond the command tree: the environment
// variables it reads, the files it uses and its exit statuses.

#include <span>
#include <vector>

#include "cli/command.h"

namespace tarn::cmd {

// One entry per variable (or family of variables) tarn reads; the term names
// them, separated by ", " where several spellings are read.
std::span<const cli::ManItem> environmentVariables();

// ENVIRONMENT, FILES and EXIT STATUS, for the root command's `manSections`.
std::vector<cli::ManSection> manSections();

}  // namespace tarn::cmd
