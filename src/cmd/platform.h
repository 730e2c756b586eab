#pragma once

#include "cli/command.h"
#include "cmd/context.h"

namespace tarn::cmd {

// The `platform` group: audit, health.
cli::Command& platformCmd(Nodes& nodes, RunContext& ctx);

}  // namespace tarn::cmd
