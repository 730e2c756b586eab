#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "cli/find.h"
#include "cmd/aliases.h"
#include "cmd/common.h"
#include "cmd/config_actions.h"
#include "config/path.h"
#include "text/quote.h"
#include "text/shell_words.h"

namespace tarn::cmd {
namespace {

constexpr std::string_view aliasesKey = "aliases";

// Keys of the file are folded to lower case and split at dots, and a word
// that begins with a dash is an option: names keep clear of all three.
bool isAliasName(std::string_view name) {
  if (name.empty() || name[0] == '-' || name[0] == '_') return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
  }
  return true;
}

const cli::Command& rootOf(const cli::Command& cmd) { return cmd.parent ? rootOf(*cmd.parent) : cmd; }

// Why `expansion` cannot be what an alias stands for, if it cannot.
Status expansionFault(const std::string& expansion) {
  if (expansion.starts_with('!')) {
    if (expansion.find_first_not_of(" \t\n", 1) == std::string::npos)
      return Error("the shell command is empty");
    return {};
  }
  Result<cli::Args> words = text::shellWords(expansion);
  if (!words) return words.error();
  if (words->empty()) return Error("the expansion is empty");
  return {};
}

// `only`: that alias alone, when not empty.
Result<std::vector<Alias>> readAliases(std::vector<std::string>& warnings, std::string_view only = {}) {
  config::Store store;
  const std::string file = userConfigFile();
  store.useFile(file);
  if (Status unread = store.read(); unread.failed()) {
    if (::access(file.c_str(), F_OK) == 0 || errno != ENOENT) return *unread;
    return std::vector<Alias>{};
  }
  std::vector<Alias> aliases;
  std::optional<config::Value> all = store.fileValue(aliasesKey);
  if (!all) return aliases;
  const config::Mapping* names = all->mapping();
  if (names == nullptr) {
    warnings.push_back("warning: aliases in " + file + " is not a mapping; ignored");
    return aliases;
  }
  for (const auto& [name, value] : *names) {
    if (!only.empty() && name != only) continue;
    if (const auto* text = std::get_if<std::string>(&value.data)) {
      aliases.push_back({name, *text});
    } else {
      warnings.push_back("warning: aliases." + name + " in " + file + " is not a text; ignored");
    }
  }
  return aliases;
}

Status runAliasSet(RunContext& ctx, const cli::Command& cmd, const cli::Args& args) {
  const std::string& name = args[0];
  const std::string& expansion = args[1];
  if (!isAliasName(name)) {
    return Error(
        "alias set: " + text::quote(name) +
        " is no alias name: use lower-case letters, digits, '-' and '_', not beginning with '-' or '_'");
  }
  if (cli::childNamed(rootOf(cmd), name) != nullptr) {
    return Error("alias set: " + text::quote(name) +
                 " is a command of tarn, which an alias cannot stand for");
  }
  if (Status fault = expansionFault(expansion); fault.failed()) return wrap("alias set: ", *fault);
  const std::string file = userConfigFile();
  // A first alias on a machine may find no user configuration folder yet.
  (void)::mkdir(config::parentFolder(file).c_str(), 0700);
  if (Status failed = updateConfigFile(
          file, [&](config::Store& store) { store.set(std::string(aliasesKey) + "." + name, expansion); });
      failed.failed())
    return wrap("alias set: ", *failed);
  say(ctx, "Set alias " + name + "=" + text::quote(expansion) + " in " + file + "\n");
  return {};
}

Status runAliasDelete(RunContext& ctx, const cli::Args& args) {
  const std::string& name = args[0];
  const std::string file = userConfigFile();
  std::vector<std::string> warnings;
  Result<std::vector<Alias>> aliases = readAliases(warnings);
  if (!aliases) return wrap("alias delete: ", aliases.error());
  // The file is rewritten only when it holds the alias.
  if (!isAliasName(name) ||
      std::none_of(aliases->begin(), aliases->end(), [&](const Alias& a) { return a.name == name; }))
    return Error("alias delete: no alias " + text::quote(name) + " in " + file);
  if (Status failed = updateConfigFile(
          file, [&](config::Store& store) { (void)store.remove(std::string(aliasesKey) + "." + name); });
      failed.failed())
    return wrap("alias delete: ", *failed);
  say(ctx, "Deleted alias " + name + " from " + file + "\n");
  return {};
}

Status runAliasList(RunContext& ctx, const cli::Args&) {
  std::vector<std::string> warnings;
  Result<std::vector<Alias>> aliases = readAliases(warnings);
  if (!aliases) return wrap("alias list: ", aliases.error());
  for (const std::string& w : warnings) warn(ctx, w);
  return printAnswer(
      ctx,
      [&] {
        return printDocument(ctx, [&](auto& w) {
          w.beginArray();
          for (const Alias& a : *aliases) {
            w.beginObject();
            w.key("name");
            w.string(a.name);
            w.key("expansion");
            w.string(a.expansion);
            w.key("shell");
            w.boolean(a.throughShell());
            w.endObject();
          }
          w.endArray();
        });
      },
      [&]() -> Status {
        if (aliases->empty()) {
          say(ctx, "No aliases set. Add one with `tarn alias set <name> '<expansion>'`.\n");
          return {};
        }
        text::TableWriter w(ctx.out);
        row(w, {"NAME", "RUNS", "EXPANSION"});
        for (const Alias& a : *aliases) {
          row(w, {shown(ctx, a.name), a.throughShell() ? "through the shell" : "as a tarn command",
                  shown(ctx, a.expansion)});
        }
        return w.flush();
      });
}

}  // namespace

std::vector<Alias> userAliases(std::vector<std::string>& warnings) {
  Result<std::vector<Alias>> aliases = readAliases(warnings);
  return aliases ? std::move(*aliases) : std::vector<Alias>{};
}

std::optional<Alias> userAlias(std::string_view name, std::vector<std::string>& warnings) {
  Result<std::vector<Alias>> aliases = readAliases(warnings, name);
  if (!aliases || aliases->empty()) return std::nullopt;
  return std::move(aliases->front());
}

Result<cli::Args> expanded(const Alias& alias, const cli::Args& before, const cli::Args& after) {
  Result<cli::Args> words = text::shellWords(alias.expansion);
  if (!words)
    return Error("alias " + alias.name + ": " + words.error().message() + " in its expansion, in " +
                 userConfigFile());
  cli::Args all = before;
  all.insert(all.end(), words->begin(), words->end());
  all.insert(all.end(), after.begin(), after.end());
  return all;
}

cli::Command& aliasCmd(Nodes& nodes, RunContext& ctx) {
  cli::Command& group = nodes.command();
  cli::Command& set = nodes.command();
  cli::Command& list = nodes.command();
  cli::Command& del = nodes.command();

  group.use = "alias";
  group.shortText = "Name command lines of your own";
  group.longText =
      "An alias is a word that stands for a command line: `tarn alias set ws 'workspace list'`\n"
      "makes `tarn ws -o json` run `tarn workspace list -o json`. The expansion is split into\n"
      "words as a shell splits them (quotes and backslashes, nothing expanded); one that begins\n"
      "with ! is run by the shell instead, with the words after the alias as its arguments\n"
      "($1, $2, ...). Aliases are kept under aliases in ~/.config/tarn.yaml.";

  set.use = "set <name> <expansion>";
  set.shortText = "Make a word stand for a command line";
  set.args = cli::exactArgs(2);
  set.completeFiles = false;
  set.action = [&ctx](cli::Command& self, const cli::Args& args) { return runAliasSet(ctx, self, args); };

  list.use = "list";
  list.shortText = "List the aliases and what they stand for";
  list.action = bind(ctx, runAliasList);

  del.use = "delete <name>";
  del.shortText = "Delete an alias";
  del.args = cli::exactArgs(1);
  del.action = bind(ctx, runAliasDelete);
  del.completeArgs = [](const cli::Command&, const cli::Args& before, std::string_view) {
    cli::Completion names;
    if (!before.empty()) return names;
    std::vector<std::string> ignored;
    for (const Alias& a : userAliases(ignored)) names.candidates.push_back({a.name, a.expansion});
    return names;
  };

  group.add(set);
  group.add(list);
  group.add(del);
  return group;
}

}  // namespace tarn::cmd
