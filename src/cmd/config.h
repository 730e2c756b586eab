#pragma once
// The `config` group (list, get, set, init, view) and the run's configuration
// store that start-up prepares for it.

#include <string>

#include "cli/command.h"
#include "cmd/context.h"
#include "config/store.h"

namespace tarn::cmd {

// The group with its five commands and their argument rules attached.
cli::Command& configCmd(Nodes& nodes, RunContext& ctx);

// Start-up: `store` uses `file` (the --config value) when it is not empty, else
// searches for "tarn" in "$XDG_CONFIG_HOME" (when it is absolute), "$HOME/.config"
// and "."; environment lookup is on;
// the file is read and a failure to read it is ignored.
void prepareRunStore(config::Store& store, const std::string& file);

}  // namespace tarn::cmd
