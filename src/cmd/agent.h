#pragma once

#include <array>
#include <string_view>

#include "cli/command.h"
#include "client/records.h"
#include "cmd/context.h"

namespace tarn::cmd {

// The `agent` group: list, inspect, send, peers.
cli::Command& agentCmd(Nodes& nodes, RunContext& ctx);

// The header of `agent list`, and the cells of a row in its order.
inline constexpr std::string_view agentListHeader = "ID\tNAME\tWORKSPACE\tSTATUS\tMODEL\tRUNTIME\n";
std::array<std::string_view, 6> agentCells(const client::Agent& a);

}  // namespace tarn::cmd
