#include "cli/scripts.h"

namespace tarn::cli {

std::string fishScript(const std::string& rootName, bool) { return "# fish completion for " + rootName + "\n"; }

}  // namespace tarn::cli
