#pragma once

#include "cli/command.h"

namespace tarn::cmd {

// The `agent` group: list, inspect, send, peers.
cli::Command& agentCmd();

}  // namespace tarn::cmd
