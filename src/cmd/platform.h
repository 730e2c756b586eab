#pragma once

#include "cli/command.h"

namespace tarn::cmd {

// The `platform` group: audit, health.
cli::Command& platformCmd();

}  // namespace tarn::cmd
