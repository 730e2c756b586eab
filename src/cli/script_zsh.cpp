#include "cli/scripts.h"

namespace tarn::cli {

std::string zshScript(const std::string& rootName, bool) { return "# zsh completion for " + rootName + "\n"; }

}  // namespace tarn::cli
