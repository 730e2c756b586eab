#include "cli/scripts.h"

namespace tarn::cli {

std::string powershellScript(const std::string& rootName, bool) { return "# powershell completion for " + rootName + "\n"; }

}  // namespace tarn::cli
