#pragma once
// What a first command word that names no command of tarn may still be: an
// alias of the user's (see aliases.h), else a plugin (see plugins.h). Built-in
// commands always come first; a word that is neither fails as it always did.

#include <functional>

#include "cli/command.h"
#include "cmd/context.h"

namespace tarn::cmd {

// Sets the root's hooks for such words. `settle` resolves the run's settings
// into `ctx` as start-up does, warnings included.
void addExtensions(cli::Command& root, RunContext& ctx, const std::function<void()>& settle);

}  // namespace tarn::cmd
