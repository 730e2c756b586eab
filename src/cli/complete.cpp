#include "cli/complete.h"

namespace tarn::cli {

std::string completionAnswer(Command&, const Args&, bool) { return ":nofiles\n"; }

}  // namespace tarn::cli
