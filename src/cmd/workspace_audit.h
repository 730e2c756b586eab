#pragma once
// `workspace audit` and `workspace delegate`.

#include "cli/command.h"
#include "cmd/context.h"

namespace tarn::cmd {

Status runWorkspaceAudit(RunContext& ctx, const cli::Args& args);
Status runWorkspaceDelegate(RunContext& ctx, const cli::Args& args);

}  // namespace tarn::cmd
