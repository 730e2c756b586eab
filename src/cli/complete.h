#pragma once
// The hidden `__complete` command that the completion scripts run: given the
// words of a partial command line (the last one is the word under the cursor,
// possibly empty), it answers with the candidates for that word.
//
// Answer: one line per candidate, the candidate and, when descriptions are on
// and it has one, a tab and its one-line description; then a last line that is
// ":files" when the shell should fall back to its own file-name completion if no
// candidate fits, or ":nofiles" when it should offer nothing else, followed by a
// space and a count when that many more candidates fit than were offered.

#include <string>

#include "cli/command.h"

namespace tarn::cli {

inline constexpr const char* completeCommand = "__complete";
inline constexpr const char* completeNoDescCommand = "__completeNoDesc";

std::string completionAnswer(Command& root, const Args& line, bool descriptions);

}  // namespace tarn::cli
