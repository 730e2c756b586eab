#pragma once

#include "cli/command.h"

namespace tarn::cmd {

// The `workspace` group: list, create, inspect, delete, restart, audit, delegate.
cli::Command& workspaceCmd();

}  // namespace tarn::cmd
