#pragma once
// Reading what the user gives on standard input: all of it from a pipe or a
// file, or one line typed on a terminal without showing it.

#include <functional>
#include <string>

#include "util/error.h"

namespace tarn {

// Everything on `fd` until its end, at most `limit` bytes ("read <name>: ...").
Result<std::string> readAllInput(int fd, size_t limit);

// Whether `fd` is a terminal.
bool isTerminalInput(int fd);

// One line typed on the terminal `fd`, without its line end (what was typed
// when the input ended first). Echo is off from before `prompt` is called
// until the line is read, so nothing typed after the prompt is shown.
Result<std::string> readHiddenLine(int fd, const std::function<void()>& prompt);

}  // namespace tarn
