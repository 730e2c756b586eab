#pragma once
// `tarn top`: a full-screen live view of the platform.

#include "cli/command.h"
#include "cmd/context.h"

namespace tarn::cmd {

cli::Command& topCmd(Nodes& nodes, RunContext& ctx);

}  // namespace tarn::cmd
