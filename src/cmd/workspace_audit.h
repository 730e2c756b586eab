#pragma once
// `workspace audit` and `workspace delegate`.

#include "cli/command.h"

namespace tarn::cmd {

Status runWorkspaceAudit(cli::Command& cmd, const cli::Args& args);
Status runWorkspaceDelegate(cli::Command& cmd, const cli::Args& args);

}  // namespace tarn::cmd
