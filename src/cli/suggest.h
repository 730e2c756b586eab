#pragma once
// The "Did you mean this?" block of the unknown-command message.

#include <string>
#include <string_view>

#include "cli/command.h"

namespace tarn::cli {

// "\n\nDid you mean this?\n" and a "\t%v\n" line per command of `cmd` whose name is
// within edit distance 2 of `typed` or begins with it (both ignoring case), in
// registration order; "" when none is.
std::string suggestionBlock(const Command& cmd, std::string_view typed);

}  // namespace tarn::cli
