#pragma once

#include <string>

#include "cli/command.h"
#include "util/error.h"

namespace tarn::cmd {

// The `platform` group: audit, health.
cli::Command& platformCmd();

// The health endpoint's raw body, whatever the status; no decoding.
Result<std::string> platformRawHealth(const std::string& baseURL);

}  // namespace tarn::cmd
