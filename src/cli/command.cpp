/*
 * Builds the command tree and its options as data. Each option method stores the default in the
 * caller's variable at once, then has addOption record a pointer to that variable along with the
 * default as text. The argument-rule factories return closures that judge only the number of
 * arguments, where an empty Status means they pass.
 */
#include "cli/command.h"

#include <utility>

#include "util/duration.h"

namespace tarn::cli {

namespace {

Option& addOption(Command& cmd, bool persistent, Option option) {
  auto& list = persistent ? cmd.persistentOptions : cmd.localOptions;
  list.push_back(std::move(option));
  // The reference stays valid as more options are added, so a caller can go on to set fields such
  // as `required` through it.
  return list.back();
}

}  // namespace

// Without a space, find gives npos and the whole of `use` is the name; "help [command]" gives
// "help".
std::string Command::name() const { return use.substr(0, use.find(' ')); }

std::string Command::path() const { return parent != nullptr ? parent->path() + " " + name() : name(); }

// Only the address is kept: the child must not move, and must live as long as the tree uses it.
void Command::add(Command& child) {
  child.parent = this;
  children.push_back(&child);
}

Option& Command::textOption(std::string optionName, char shorthand, std::string* target, std::string def,
                            std::string usage, bool persistent) {
  *target = def;
  // `def` is moved from here, so the target has to receive its copy first. The target must outlive
  // parsing, which writes through the pointer.
  return addOption(*this, persistent,
                   Option{std::move(optionName), shorthand, std::move(usage), target, std::move(def)});
}

Option& Command::boolOption(std::string optionName, char shorthand, bool* target, bool def, std::string usage,
                            bool persistent) {
  *target = def;
  return addOption(
      *this, persistent,
      Option{std::move(optionName), shorthand, std::move(usage), target, def ? "true" : "false"});
}

Option& Command::intOption(std::string optionName, char shorthand, int64_t* target, int64_t def,
                           std::string usage, bool persistent) {
  *target = def;
  return addOption(*this, persistent,
                   Option{std::move(optionName), shorthand, std::move(usage), target, std::to_string(def)});
}

Option& Command::durationOption(std::string optionName, char shorthand, std::chrono::milliseconds* target,
                                std::chrono::milliseconds def, std::string usage, bool persistent) {
  *target = def;
  return addOption(*this, persistent,
                   Option{std::move(optionName), shorthand, std::move(usage), target, formatDuration(def)});
}

ArgRule exactArgs(int n) {
  return [n](const Command&, const Args& args) -> Status {
    if (static_cast<int>(args.size()) == n) return {};
    return Error("accepts " + std::to_string(n) + " arg(s), received " + std::to_string(args.size()));
  };
}

ArgRule rangeArgs(int min, int max) {
  return [min, max](const Command&, const Args& args) -> Status {
    int count = static_cast<int>(args.size());
    // Both bounds are allowed: rangeArgs(1, 2) passes one or two arguments and answers three with
    // "accepts between 1 and 2 arg(s), received 3".
    if (count >= min && count <= max) return {};
    return Error("accepts between " + std::to_string(min) + " and " + std::to_string(max) +
                 " arg(s), received " + std::to_string(count));
  };
}

ArgRule minimumArgs(int min) {
  return [min](const Command&, const Args& args) -> Status {
    if (static_cast<int>(args.size()) >= min) return {};
    return Error("requires at least " + std::to_string(min) + " arg(s), only received " +
                 std::to_string(args.size()));
  };
}

}  // namespace tarn::cli
