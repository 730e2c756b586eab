#pragma once

#include "cli/command.h"
#include "cmd/context.h"

namespace tarn::cmd {

// `api`: one request to any endpoint of the platform, its answer as it came.
cli::Command& apiCmd(Nodes& nodes, RunContext& ctx);

}  // namespace tarn::cmd
