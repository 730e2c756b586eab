#pragma once
// The pieces of the `config` group that live in files of their own.

#include "cli/command.h"
#include "config/store.h"

namespace tarn::cmd {

// The one store of the run, prepared by `prepareRunStore`.
config::Store& runStore();

Status runConfigSet(cli::Command& cmd, const cli::Args& args);
Status runConfigInit(cli::Command& cmd, const cli::Args& args);

}  // namespace tarn::cmd
