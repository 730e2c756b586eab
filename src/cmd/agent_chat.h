#pragma once

#include "cli/command.h"
#include "cmd/context.h"

namespace tarn::cmd {

// `agent chat <agent-id>`: a conversation with one agent, typed on a terminal
// or read from standard input.
cli::Command& agentChatCmd(Nodes& nodes, RunContext& ctx);

}  // namespace tarn::cmd
