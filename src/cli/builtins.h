#pragma once
// The built-in `help` and `completion` commands (and, in runs that the completion
// scripts start, the hidden `__complete`; in runs that ask for the manual pages,
// the hidden `__man`), added to a root for one run.

#include <deque>

#include "cli/command.h"
#include "util/sink.h"

namespace tarn::cli {

class Builtins {
 public:
  // Adds the built-ins that `root` does not define itself, for a run on `words`.
  Builtins(Command& root, const Args& words, Sink& out, Sink& err);
  // Takes them out again, so the next run starts from the tree as declared.
  ~Builtins();
  Builtins(const Builtins&) = delete;
  Builtins& operator=(const Builtins&) = delete;

 private:
  Command& addTo(Command& parent);

  Command& root_;
  std::deque<Command> commands_;
  bool noDescriptions_ = false;
};

}  // namespace tarn::cli
