#pragma once
// The `auth` group: storing, checking and removing the platform token.

#include "cli/command.h"
#include "cmd/context.h"

namespace tarn::cmd {

cli::Command& authCmd(Nodes& nodes, RunContext& ctx);

}  // namespace tarn::cmd
