// The commands that change the contexts of the configuration file: set-context,
// rename-context, delete-context, and current-context, which names the one in use.

#include <algorithm>
#include <filesystem>

#include "client/http_url.h"
#include "cmd/common.h"
#include "cmd/complete_args.h"
#include "cmd/config_actions.h"
#include "cmd/setting_keys.h"
#include "text/quote.h"
#include "text/redact.h"

namespace tarn::cmd {
namespace {

// Compares exactly, so `name` must already be folded with foldKey, as the callers here do. It
// looks at the run's store, not at a fresh read of the file.
bool isContext(const RunContext& ctx, const std::string& name) {
  const std::vector<std::string> names = contextNames(ctx.store);
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The message also carries the known contexts, so a mistyped name can be corrected from it.
Status unknown(const RunContext& ctx, const std::string& command, const std::string& name) {
  return Error(command + ": unknown context " + text::quote(name) + "; " + knownContexts(ctx.store));
}

// A name is one segment of a dotted key: a dot would nest it.
Status badName(const std::string& command, const std::string& name) {
  // With "a.b" the key would be "contexts.a.b.api_url", a key inside context "a"; an empty name
  // would leave an empty segment.
  if (!name.empty() && name.find('.') == std::string::npos) return {};
  return Error(command + ": " + text::quote(name) + " cannot name a context: give a name without dots");
}

// Reads the file's value alone, so a context chosen for this run by other means does not count.
// The stored value is folded because it may have been typed by hand; `name` must be folded
// already. It takes a store so that it also works on the one being rewritten inside
// updateConfigFile.
bool isCurrent(const config::Store& store, const std::string& name) {
  std::optional<config::Value> current = store.fileValue("current_context");
  return current && config::foldKey(config::valueText(*current)) == name;
}

// Reports the context from the resolved settings, which is the one this run uses, rather than the
// file's current_context. A chosen name that turned out to be unknown is an error and is not
// printed.
Status runCurrentContext(RunContext& ctx, const cli::Args&) {
  const Settings& s = ctx.settings;
  if (s.context.empty())
    return Error(
        "config current-context: no context is in use; choose one with `tarn config use-context NAME`");
  if (s.unknownContext.failed()) return wrap("config current-context: ", *s.unknownContext);
  say(ctx, s.context + "\n");
  return {};
}

// The options of set-context, each a key of the context.
struct ContextOptions {
  // Ties one option to the key it writes. `value` receives the option's text and `parsed` tells
  // whether it was given; `parsed` stays null until addContextEditCommands registers the option,
  // which must happen before runSetContext.
  struct Given {
    const char* option;
    const char* key;
    std::string value;
    cli::Option* parsed = nullptr;
  };
  Given given[4] = {{"api-url", "api_url", {}},
                    {"ca-file", "ca_file", {}},
                    {"client-cert", "client_cert", {}},
                    {"client-key", "client_key", {}}};
};

// Checks and converts all given options before writing any, so one refused value leaves the file
// as it was. The keys then go in with a single update.
Status runSetContext(RunContext& ctx, ContextOptions& options, const cli::Args& args) {
  const std::string command = "config set-context";
  const std::string name = config::foldKey(args[0]);
  if (Status bad = badName(command, name); bad.failed()) return bad;
  if (Status refused = workingFolderContext(ctx, command, name); refused.failed()) return refused;
  std::vector<std::pair<std::string, std::string>> keys;
  bool secret = false;
  for (const ContextOptions::Given& g : options.given) {
    // Tests whether the option was given, not whether its value is empty: an empty value is
    // collected like another one, while an option left out keeps the context's present key.
    if (!g.parsed->changed) continue;
    std::string value = g.value;
    if (std::optional<std::string> form = refusal(settingKey(g.key), value)) {
      // An empty result means there is no correction to suggest. Both URLs are masked in the
      // message, since either may contain a password.
      const std::string meant = client::withPlainScheme(value);
      return Error(command + ": --" + g.option + " " + text::quote(text::maskedURL(value)) + " is not " +
                   *form + (meant.empty() ? "" : " (did you mean " + text::maskedURL(meant) + "?)"));
    }
    if (settingKey(g.key).kind == SettingKind::file && !value.empty()) {
      // A relative path in the file is found beside the file, not where this
      // command was typed: keep the one meant.
      std::error_code failed;
      // Typed in /home/u/work, "../ca.pem" becomes "/home/u/work/../ca.pem" and then
      // "/home/u/ca.pem". The normalising is purely textual: symbolic links are not followed and
      // the file need not exist. If no absolute path can be made, the value stays as typed.
      std::filesystem::path absolute = std::filesystem::absolute(value, failed);
      if (!failed) value = absolute.lexically_normal().string();
    }
    // A value that redaction would alter holds something to hide. One such value is enough to have
    // updateConfigFile write the file with mode 0600.
    secret = secret || text::redactedURL(value) != value;
    keys.emplace_back("contexts." + name + "." + g.key, value);
  }
  // A bare name is refused instead of creating a context without keys.
  if (keys.empty()) {
    return Error(command +
                 ": nothing to set; give --api-url, --ca-file, --client-cert or --client-key (a token "
                 "through `tarn auth login --context " +
                 name + "`)");
  }
  // Taken before the update, to choose between "updated" and "created" in the message.
  const bool existed = isContext(ctx, name);
  const std::string file = credentialFile(ctx);
  Status failed = updateConfigFile(
      file,
      [&](config::Store& store) {
        // Setting keys one by one leaves the context's other keys alone; replacing the whole
        // mapping would drop a stored token.
        for (const auto& [key, value] : keys) store.set(key, value);
      },
      secret);
  if (failed.failed()) return wrap(command + ": ", *failed);
  say(ctx, "Context " + text::quote(name) + (existed ? " updated in " : " created in ") + file + "\n");
  warnUnread(ctx, file, ctx.options.configPath, "the change");
  return {};
}

// Both names are folded first, so a new name that folds to the old one is caught by the "exists
// already" check. That check also keeps a rename from overwriting another context.
Status runRenameContext(RunContext& ctx, const cli::Args& args) {
  const std::string command = "config rename-context";
  const std::string from = config::foldKey(args[0]);
  const std::string to = config::foldKey(args[1]);
  if (!isContext(ctx, from)) return unknown(ctx, command, from);
  if (Status bad = badName(command, to); bad.failed()) return bad;
  if (Status refused = workingFolderContext(ctx, command, from); refused.failed()) return refused;
  if (isContext(ctx, to)) return Error(command + ": context " + text::quote(to) + " exists already");
  const bool current = isCurrent(ctx.store, from);
  const std::string file = credentialFile(ctx);
  Status failed = updateConfigFile(file, [&](config::Store& store) {
    std::optional<config::Value> keys = store.fileValue("contexts." + from);
    if (!keys) return;
    // The whole mapping was taken out above and is put back under the new name, so keys that
    // set-context does not manage, such as a token, move along.
    store.remove("contexts." + from);
    store.set("contexts." + to, std::move(*keys));
    // Asked of the store being rewritten. With current_context "old", renaming "old" to "new" must
    // change it too, or it would name a context that is gone.
    if (isCurrent(store, from)) store.set("current_context", to);
  });
  if (failed.failed()) return wrap(command + ": ", *failed);
  say(ctx, "Context " + text::quote(from) + " renamed to " + text::quote(to) + " in " + file +
               (current ? "; current_context follows it" : "") + "\n");
  warnUnread(ctx, file, ctx.options.configPath, "the change");
  return {};
}

// Checks that the context exists and may be changed before touching the file; the deletion and the
// cleanup of current_context then happen in one update.
Status runDeleteContext(RunContext& ctx, const cli::Args& args) {
  const std::string command = "config delete-context";
  const std::string name = config::foldKey(args[0]);
  if (!isContext(ctx, name)) return unknown(ctx, command, name);
  if (Status refused = workingFolderContext(ctx, command, name); refused.failed()) return refused;
  const bool current = isCurrent(ctx.store, name);
  const std::string file = credentialFile(ctx);
  Status failed = updateConfigFile(file, [&](config::Store& store) {
    store.remove("contexts." + name);
    // Without this, current_context would go on naming the deleted context. When another context
    // is current, the key stays.
    if (isCurrent(store, name)) store.remove("current_context");
  });
  if (failed.failed()) return wrap(command + ": ", *failed);
  say(ctx, "Context " + text::quote(name) + " deleted from " + file + "\n");
  if (current) say(ctx, "It was the current context: current_context is removed, so no context is in use.\n");
  warnUnread(ctx, file, ctx.options.configPath, "the change");
  return {};
}

}  // namespace

void addContextEditCommands(Nodes& nodes, RunContext& ctx, cli::Command& group) {
  cli::Command& current = nodes.command();
  current.use = "current-context";
  current.shortText = "Print the name of the context in use";
  current.action = bind(ctx, runCurrentContext);
  current.args = cli::exactArgs(0);
  current.completeFiles = false;
  group.add(current);

  cli::Command& set = nodes.command();
  // Kept in `nodes` because the action and the registered options refer to it after this function
  // has returned.
  ContextOptions& options = nodes.value<ContextOptions>();
  set.use = "set-context <name>";
  set.shortText = "Create a context of the config file, or change its keys";
  set.longText =
      "Writes the keys given as options into the context, creating it when it is new;\n"
      "the other keys of the context are kept. A relative file name is made absolute.\n"
      "Store a token for it with tarn auth login --context <name>.";
  set.args = cli::exactArgs(1);
  // Written as a lambda, not with `bind`, because the action needs the options as well as `ctx`.
  set.action = [&ctx, &options](cli::Command&, const cli::Args& args) {
    return runSetContext(ctx, options, args);
  };
  set.completeArgs = completeArgs(ctx, {ArgKind::context});
  // Iterates by reference: the parser gets the address of each `value`, and `parsed` must be
  // stored in the same element that runSetContext reads.
  for (ContextOptions::Given& g : options.given) {
    const std::string about = std::string(settingKey(g.key).about);
    g.parsed = &set.textOption(g.option, 0, &g.value, "",
                               "The context's " + std::string(g.key) + ": " + about);
    // Only keys whose kind is a file complete to file names; the URL option does not.
    if (settingKey(g.key).kind == SettingKind::file) g.parsed->completeValue = fileNames;
  }
  group.add(set);

  cli::Command& rename = nodes.command();
  rename.use = "rename-context <old> <new>";
  rename.shortText = "Give a context of the config file another name";
  rename.args = cli::exactArgs(2);
  rename.action = bind(ctx, runRenameContext);
  // The old name completes to existing contexts; the new one has to be unused, so nothing is
  // offered for it.
  rename.completeArgs = completeArgs(ctx, {ArgKind::context, ArgKind::freeText});
  group.add(rename);

  cli::Command& remove = nodes.command();
  remove.use = "delete-context <name>";
  remove.shortText = "Remove a context from the config file";
  remove.args = cli::exactArgs(1);
  remove.action = bind(ctx, runDeleteContext);
  remove.completeArgs = completeArgs(ctx, {ArgKind::context});
  group.add(remove);
}

}  // namespace tarn::cmd
