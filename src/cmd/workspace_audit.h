#pragma once
// `workspace audit`: every workspace and agent at once.

#include "cli/command.h"
#include "cmd/context.h"

namespace tarn::cmd {

Status runWorkspaceAudit(RunContext& ctx, const cli::Args& args);

}  // namespace tarn::cmd
