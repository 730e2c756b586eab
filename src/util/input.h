#pragma once
// Reading what the user gives on standard input: all of it from a pipe or a
// file, a line at a time as it comes, or one line typed on a terminal without
// showing it.

#include <functional>
#include <optional>
#include <string>

#include "util/error.h"

namespace tarn {

// Everything on `fd` until its end, at most `limit` bytes ("read <name>: ...").
Result<std::string> readAllInput(int fd, size_t limit);

// The lines on `fd` one at a time, each as soon as it has come whole, so that
// a program at the other end of a pipe can wait for what each one brings.
class LineReader {
 public:
  LineReader(int fd, size_t longest) : fd_(fd), longest_(longest) {}
  // The next line without its line end ("\n" or "\r\n"); the last one needs
  // none. Nothing once the input has ended. A line longer than `longest`
  // bytes fails ("read standard input: a line of more than N bytes").
  Result<std::optional<std::string>> next();

 private:
  int fd_;
  size_t longest_;
  std::string held_;  // what was read past the line last given
  bool ended_ = false;
};

// Whether `fd` is a terminal.
bool isTerminalInput(int fd);

// One line typed on the terminal `fd`, without its line end (what was typed
// when the input ended first). Echo is off from before `prompt` is called
// until the line is read, so nothing typed after the prompt is shown.
Result<std::string> readHiddenLine(int fd, const std::function<void()>& prompt);

}  // namespace tarn
