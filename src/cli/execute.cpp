/*
 * Turns the words of a command line into the action of one command and hands back its Status. A
 * run adds the built-ins, lets the root's unknownWord hook deal with a first word that names no
 * command, then finds the command, parses its options and checks them before the action. The hook
 * may answer with other words, which start the run over once.
 */
#include <algorithm>

#include "cli/builtins.h"
#include "cli/command.h"
#include "cli/find.h"
#include "cli/help.h"
#include "cli/options.h"

namespace tarn::cli {

namespace {

// The hook is given the command that was run, not the ancestor that holds the hook.
Error throughFlagHook(Command& cmd, Error failed) {
  for (Command* c = &cmd; c != nullptr; c = c->parent) {
    if (c->flagError) return c->flagError(cmd, std::move(failed));
  }
  return failed;
}

// Reads the changed marks that parsing leaves on the options, so it must come after parseOptions.
// With a and b missing it says: required flag(s) "a", "b" not set.
Status missingRequired(const OptionView& view) {
  std::vector<std::string> missing;
  for (const auto* list : {&view.local(), &view.inherited()}) {
    for (const Option* o : *list) {
      if (o->required && !o->changed) missing.push_back(o->name);
    }
  }
  if (missing.empty()) return {};
  std::sort(missing.begin(), missing.end());
  std::string names;
  for (const std::string& name : missing) names += (names.empty() ? "" : "\", \"") + name;
  return Error("required flag(s) \"" + names + "\" not set");
}

}  // namespace

namespace {

Status run(Command& root, const Args& args, Sink& out, Sink& err, bool putInstead) {
  Builtins builtins(root, args, out, err);
  if (std::optional<UnknownFirstWord> unknown = root.unknownWord ? unknownFirstWord(root, args)
                                                                 : std::nullopt) {
    OptionView view(root);
    Result<Args> ignored = parseOptions(view, unknown->before);
    if (!ignored) return throughFlagHook(root, ignored.error());
    // Asked for help or the version, the word fails as it always did.
    if (!view.helpAsked() && !view.versionAsked()) {
      auto meant = root.unknownWord(root, unknown->before, unknown->word, unknown->after);
      if (auto* outcome = std::get_if<Status>(&meant)) return std::move(*outcome);
      // Once words have been put instead, further ones are dropped and the lookup below judges the
      // word, so two words that stand for each other cannot recurse for ever.
      if (auto* words = std::get_if<Args>(&meant); words != nullptr && !putInstead)
        return run(root, *words, out, err, true);
    }
  }
  Result<Found> found = findCommand(root, args);
  if (!found) return found.error();
  Command& cmd = *found->command;
  if (cmd.rawArgs) return cmd.action(cmd, found->rest);

  OptionView view(cmd);
  Result<Args> positional = parseOptions(view, found->rest);
  if (!positional) return throughFlagHook(cmd, positional.error());
  // Help is answered ahead of the argument rule and the required options, so it can be asked for
  // while those are still unmet.
  if (view.helpAsked()) return out.write(helpText(cmd));
  if (view.versionAsked()) return out.write(cmd.name() + " version " + cmd.version + "\n");
  if (!cmd.action) return out.write(helpText(cmd));
  if (root.beforeRun) root.beforeRun();
  if (cmd.args) {
    if (Status failed = cmd.args(cmd, *positional); failed.failed()) return failed;
  }
  if (Status failed = missingRequired(view); failed.failed()) return failed;
  return cmd.action(cmd, *positional);
}

}  // namespace

Status execute(Command& root, const Args& args, Sink& out, Sink& err) {
  return run(root, args, out, err, false);
}

}  // namespace tarn::cli
