#pragma once
// A line split into words as a POSIX shell splits a simple command, with
// nothing expanded: blanks (space, tab, newline) part words; a backslash keeps
// the character after it (and drops a line break after it); single quotes
// keep everything up to the next single quote; double quotes keep everything
// up to the next unescaped double quote, a backslash in them escaping only
// $ ` " \ and a line break. Variables, globs, ~, comments and operators are
// not shell syntax here: `$HOME`, `*` or `|` are words of their own text.

#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace tarn::text {

// Fails with "unterminated single quote", "unterminated double quote" or
// "a backslash ends it".
Result<std::vector<std::string>> shellWords(std::string_view line);

}  // namespace tarn::text
