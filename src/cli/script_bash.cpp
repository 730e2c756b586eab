#include "cli/scripts.h"

namespace tarn::cli {

std::string bashScript(const std::string& rootName, bool) { return "# bash completion for " + rootName + "\n"; }

}  // namespace tarn::cli
