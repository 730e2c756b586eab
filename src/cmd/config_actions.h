#pragma once
// The pieces of the `config` group that live in files of their own.

#include "cli/command.h"
#include "cmd/context.h"

namespace tarn::cmd {

Status runConfigSet(RunContext& ctx, const cli::Args& args);
Status runConfigInit(RunContext& ctx, const cli::Args& args);

}  // namespace tarn::cmd
