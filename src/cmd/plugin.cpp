/*
 * Sorts the plugin files found on PATH into those that would run and those that something else
 * hides, then prints the first group as a table or a document and warns about the rest. The checks
 * follow precedence: a built-in command, then an alias, then the execute permission, then an
 * earlier file with the same word. Built-ins are looked up by climbing from the running command to
 * its root, so the root must hold its full set of commands, which rootCmd ensures for this group.
 */
#include <algorithm>
#include <map>

#include "cli/find.h"
#include "cmd/aliases.h"
#include "cmd/common.h"
#include "cmd/plugins.h"

namespace tarn::cmd {
namespace {

const cli::Command& rootOf(const cli::Command& cmd) { return cmd.parent ? rootOf(*cmd.parent) : cmd; }

Status runPluginList(RunContext& ctx, const cli::Command& cmd) {
  std::vector<PluginFile> runs;
  std::vector<std::string> warnings;
  // Filled only by files that pass the earlier checks, so a file without execute permission does
  // not claim its word, just as pluginPath passes over it.
  std::map<std::string, std::string> first;  // word → the path that runs for it
  std::vector<std::string> ignored;
  const std::vector<Alias> aliases = userAliases(ignored);
  for (PluginFile& file : pluginFiles()) {
    if (cli::childNamed(rootOf(cmd), file.word) != nullptr) {
      warnings.push_back(file.path + " is shadowed by the built-in command " + file.word);
    } else if (std::any_of(aliases.begin(), aliases.end(),
                           [&](const Alias& a) { return a.name == file.word; })) {
      warnings.push_back(file.path + " is shadowed by the alias " + file.word);
    } else if (!file.executable) {
      // With a non-executable tarn-x in the first folder and an executable one in the second, the
      // first is warned about and the second is listed.
      warnings.push_back(file.path + " is not executable");
    } else if (auto [at, added] = first.emplace(file.word, file.path); !added) {
      warnings.push_back(file.path + " is shadowed by " + at->second);
    } else {
      runs.push_back(std::move(file));
    }
  }
  for (const std::string& w : warnings) warn(ctx, "warning: " + w + "; it never runs");
  return printAnswer(
      ctx,
      [&] {
        return printDocument(ctx, [&](auto& w) {
          w.beginArray();
          for (const PluginFile& p : runs) {
            w.beginObject();
            w.key("name");
            w.string(p.word);
            w.key("path");
            w.string(p.path);
            w.endObject();
          }
          w.endArray();
        });
      },
      [&]() -> Status {
        // Only the table form has this sentence; the document form gives an empty array, so a
        // script still reads a list.
        if (runs.empty()) {
          say(ctx, "No plugins found on PATH.\n");
          return {};
        }
        text::TableWriter w(ctx.out);
        row(w, {"NAME", "PATH"});
        for (const PluginFile& p : runs) row(w, {shown(ctx, p.word), shown(ctx, p.path)});
        return w.flush();
      });
}

}  // namespace

cli::Command& pluginCmd(Nodes& nodes, RunContext& ctx) {
  cli::Command& group = nodes.command();
  cli::Command& list = nodes.command();

  group.use = "plugin";
  group.shortText = "Commands of your own, as tarn-<name> executables on PATH";
  group.longText =
      "A plugin is an executable named tarn-<name> in a folder of PATH: `tarn <name> args...`\n"
      "runs it with the arguments when tarn has no command of that name. It finds the run's\n"
      "base URL in TARNELLE_API_URL, its context in TARN_CONTEXT and its output form in\n"
      "TARN_OUTPUT; the token in TARNELLE_TOKEN only when plugins.pass_token is true. A plugin\n"
      "that answers `tarn-<name> __complete <words>` as tarn does completes its own words.";

  list.use = "list";
  list.shortText = "List the plugins found on PATH";
  // Takes the command as it is run, because its parent link is what leads rootOf to the built-ins.
  list.action = [&ctx](cli::Command& self, const cli::Args&) { return runPluginList(ctx, self); };

  group.add(list);
  return group;
}

}  // namespace tarn::cmd
