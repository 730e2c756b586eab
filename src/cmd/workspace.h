#pragma once

#include "cli/command.h"
#include "cmd/context.h"

namespace tarn::cmd {

// The `workspace` group: list, create, inspect, delete, restart, audit, delegate.
cli::Command& workspaceCmd(Nodes& nodes, RunContext& ctx);

}  // namespace tarn::cmd
