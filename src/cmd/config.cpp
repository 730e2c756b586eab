/*
 * Builds the `config` command group and answers its read-only commands, list, get and view, from
 * the run's configuration store. prepareRunStore picks and reads the file behind that store, so it
 * has to run before those actions consult `ctx.store`. configCmd then ties each subcommand to its
 * action, argument rule and completer. The actions that write the file, and the context commands,
 * are declared in config_actions.h and only attached here.
 */
#include "cmd/config.h"

#include <unistd.h>  // environ

#include <string_view>

#include "cmd/common.h"
#include "cmd/complete_args.h"
#include "cmd/config_actions.h"
#include "cmd/credentials.h"
#include "config/file_io.h"
#include "text/quote.h"
#include "text/redact.h"
#include "text/table.h"
#include "util/env.h"

namespace tarn::cmd {
namespace {

// Prints one row per top-level key: a nested mapping stays a single row, shown through
// displayText. Secrets are masked on the whole mapping before anything is printed, and an empty
// mapping gives a hint and still succeeds.
Status runConfigList(RunContext& ctx, const cli::Args&) {
  const config::Store& store = ctx.store;
  config::Mapping settings = withSecretsMasked(store.allSettings());
  if (settings.empty()) {
    say(ctx, "No config keys set. Use `tarn config set <key> <value>` or set env vars.\n");
    return {};
  }
  text::TableWriter w(ctx.out);
  w.header("KEY\tVALUE\tSOURCE\n");
  for (const auto& [key, value] : settings) {
    // A value the environment overrides still shows "file": the key exists
    // because the file names it, and VALUE already shows the effective value.
    row(w, {key, config::displayText(value), store.isInFile(key) ? "file" : "default"});
  }
  return w.flush();
}

// `args[0]` needs no check because configCmd gives this command exactArgs(1). An unset key is an
// error, and the message names an environment variable only when the store knows one for that key.
Status runConfigGet(RunContext& ctx, const cli::Args& args) {
  const std::string& key = args[0];
  const config::Store& store = ctx.store;
  if (!store.isSet(key)) {
    std::optional<std::string> variable = store.variableOf(key);
    return Error("config get: key " + text::quote(key) + " not set" +
                 (variable ? " (check env var " + *variable + ")" : ""));
  }
  say(ctx, shown(ctx, store.textOf(key), true) + "\n");
  return {};
}

// `entry` is a whole "NAME=value" string. Both prefixes are needed, as "TARNELLE_" does not begin
// with "TARN_": "TARN_X=1" matches on its first 5 characters, while "TARNISH=1" gives "TARNI" and
// is left out. An entry shorter than a prefix is simply compared whole.
bool isListedVariable(std::string_view entry) {
  return entry.substr(0, 9) == "TARNELLE_" || entry.substr(0, 5) == "TARN_";
}

// Shows the file's own bytes rather than the parsed settings, so its comments and layout survive.
// With no file in use it lists the matching environment variables instead.
Status runConfigView(RunContext& ctx, const cli::Args&) {
  const std::string& path = ctx.store.fileInUse();
  if (!path.empty()) {
    Result<std::string> bytes = config::readWholeFile(path);
    if (!bytes) return wrap("config view: read " + path + ": ", bytes.error());
    say(ctx, shown(ctx,
                   "# Config file: " + path + "\n\n" +
                       withTokensMasked(text::maskedURLsIn(*bytes), ctx.store, ctx.settings.token),
                   true));
    return {};
  }
  // The text is built whole and masked once at the end, since a variable may hold a token or a URL
  // with a password.
  std::string out =
      "No config file in use. Set one with --config or tarn config init.\n"
      "\nActive env vars starting with TARNELLE_ or TARN_:\n";
  // `environ` ends with a null pointer, which is the only sign of its length.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (isListedVariable(*entry)) out += std::string("   ") + *entry + "\n";
  }
  say(ctx, withTokensMasked(text::maskedURLsIn(out), ctx.store, ctx.settings.token));
  return {};
}

}  // namespace

// A named file replaces the search altogether. The completions in complete_args.cpp call this too,
// with the same --config value, so they offer what the command would read.
void prepareRunStore(config::Store& store, const std::string& file) {
  if (!file.empty()) {
    store.useFile(file);
  } else {
    store.setName("tarn");
    // Where `config set` writes when the variable names an absolute folder; a
    // relative one is ignored, as the base directory rules ask.
    if (envOr("XDG_CONFIG_HOME", "").starts_with('/')) store.addSearchFolder("$XDG_CONFIG_HOME");
    store.addSearchFolder("$HOME/.config");
    store.addSearchFolder(".", true);
  }
  // Applies to both branches: naming a file with --config does not switch the environment
  // variables off.
  store.enableEnvironmentLookup();
  // A missing or broken file must not stop any command; `config view` still
  // shows which file was found.
  (void)store.read();
}

// The commands live in `nodes` and the completers keep a reference to `ctx`, so both must outlive
// the returned group.
cli::Command& configCmd(Nodes& nodes, RunContext& ctx) {
  cli::Command& group = nodes.command();
  cli::Command& list = nodes.command();
  cli::Command& get = nodes.command();
  cli::Command& set = nodes.command();
  cli::Command& unset = nodes.command();
  cli::Command& init = nodes.command();
  cli::Command& view = nodes.command();

  group.use = "config";
  group.shortText = "View and manage CLI and workspace configuration";
  // Written by hand, including the context commands added at the end of this function, so a new
  // subcommand needs its line here as well.
  group.longText =
      "tarn config list      — list all config keys (from file + env)\n"
      "tarn config get <key> — print a single config value\n"
      "tarn config set <key> <value> — write a key to the config file\n"
      "tarn config unset <key> — remove a key from the config file\n"
      "tarn config init      — scaffold a default tarn.yaml in the current directory\n"
      "tarn config view      — print the current config file with sources annotated\n"
      "tarn config contexts  — list the contexts of the config file\n"
      "tarn config use-context <name> — make a context the current one\n"
      "tarn config current-context — print the name of the context in use\n"
      "tarn config set-context <name> [--api-url URL] [--ca-file F] [--client-cert F] [--client-key F]\n"
      "                      — create a context or change its keys\n"
      "tarn config rename-context <old> <new> — give a context another name\n"
      "tarn config delete-context <name> — remove a context";

  list.use = "list";
  list.shortText = "List all known config keys and their effective values";
  list.action = bind(ctx, runConfigList);

  get.use = "get <key>";
  get.shortText = "Print the effective value of a config key";
  get.action = bind(ctx, runConfigGet);
  get.args = cli::exactArgs(1);

  set.use = "set <key> <value>";
  set.shortText = "Write a config key to the config file (~/.config/tarn.yaml)";
  set.action = bind(ctx, runConfigSet);
  set.args = cli::exactArgs(2);

  unset.use = "unset <key>";
  unset.shortText = "Remove a config key, nested keys too, from the config file";
  unset.action = bind(ctx, runConfigUnset);
  unset.args = cli::exactArgs(1);

  init.use = "init";
  init.shortText = "Scaffold a default tarn.yaml in the current directory";
  init.action = bind(ctx, runConfigInit);

  view.use = "view";
  view.shortText = "Print the current config file with sources annotated";
  view.action = bind(ctx, runConfigView);

  // These three have no positional argument to complete, so the shell should not fall back to file
  // names.
  for (cli::Command* c : {&list, &init, &view}) c->completeFiles = false;
  // get and set offer every key tarn reads, even one the file lacks; unset offers the file's keys
  // alone, as only those can be removed. The value of set is free text and completes to nothing.
  get.completeArgs = completeArgs(ctx, {ArgKind::configKey});
  set.completeArgs = completeArgs(ctx, {ArgKind::configKey, ArgKind::freeText});
  unset.completeArgs = completeArgs(ctx, {ArgKind::fileConfigKey});

  for (cli::Command* c : {&list, &get, &set, &unset, &init, &view}) group.add(*c);
  addContextCommands(nodes, ctx, group);
  addContextEditCommands(nodes, ctx, group);
  return group;
}

}  // namespace tarn::cmd
