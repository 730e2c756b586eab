#pragma once

#include "cli/command.h"
#include "cmd/context.h"

namespace tarn::cmd {

// The `agent` group: list, inspect, send, peers.
cli::Command& agentCmd(Nodes& nodes, RunContext& ctx);

}  // namespace tarn::cmd
