#pragma once

#include <array>
#include <string_view>

#include "cli/command.h"
#include "client/records.h"
#include "cmd/context.h"

namespace tarn::cmd {

// The `workspace` group: list, create, inspect, delete, restart, audit, delegate.
cli::Command& workspaceCmd(Nodes& nodes, RunContext& ctx);

// The header of `workspace list`, and the cells of a row in its order.
inline constexpr std::string_view workspaceListHeader = "ID\tNAME\tSTATUS\tROLE\tRUNTIME\tCREATED AT\n";
std::array<std::string_view, 6> workspaceCells(const client::Workspace& ws);

}  // namespace tarn::cmd
