#pragma once
// The options a command accepts in a run: its own, the persistent ones of its
// ancestors, and the built-in -h/--help and (on a root with a version) --version;
// and the parser that reads them from the command line.

#include <deque>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace tarn::cli {

class OptionView {
 public:
  explicit OptionView(Command& cmd);
  OptionView(const OptionView&) = delete;
  OptionView& operator=(const OptionView&) = delete;

  // Own options and the built-in ones, then the ancestors' persistent options
  // that no nearer option shadows by name.
  const std::vector<Option*>& local() const { return local_; }
  const std::vector<Option*>& inherited() const { return inherited_; }

  Option* find(std::string_view name) const;
  Option* findShort(char letter) const;

  // Whether the option word `word` takes the following word as its value. An
  // unknown option is assumed to, since it may belong to a command further down.
  bool takesNextWord(std::string_view word) const;

  bool helpAsked() const { return help_; }
  bool versionAsked() const { return version_; }

 private:
  std::vector<Option*> local_, inherited_;
  std::deque<Option> builtins_;
  bool help_ = false;
  bool version_ = false;
};

// Reads the options out of `words`, storing their values, and returns the
// positional arguments in their order. Every word after a lone "--" is positional.
Result<Args> parseOptions(const OptionView& view, const Args& words);

}  // namespace tarn::cli
