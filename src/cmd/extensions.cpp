/*
 * Answers first command words that are not built in, through three hooks on the root command: one
 * runs the word, one lists the words there are, and one completes what follows a word. Running and
 * completing look for an alias first and a plugin second, and the listing skips a plugin whose
 * word an alias has taken, so the three agree. A plugin needs the run's settings resolved before
 * its environment and token are made up; an alias is dealt with before that step.
 */
#include "cmd/extensions.h"

#include <algorithm>

#include "cli/find.h"
#include "client/http.h"
#include "cmd/aliases.h"
#include "cmd/common.h"
#include "cmd/config.h"
#include "cmd/plugins.h"
#include "cmd/settings.h"

namespace tarn::cmd {
namespace {

// The token a plugin is given: none unless the user allowed it, and never one
// that tarn itself would not send to the run's base URL.
std::string tokenFor(RunContext& ctx, const std::string& plugin, bool quiet) {
  const Settings& s = ctx.settings;
  // The transport's own, which start-up leaves empty for a token bound to
  // another platform.
  const std::string& token = s.transport.credentials.token;
  if (!s.passToken || token.empty()) return "";
  // Both checks below are made against the session, so it must hold this run's transport settings
  // first.
  ctx.session.settings = s.transport;
  const client::HttpRequest probe{"GET", s.apiURL, std::nullopt};
  // The first check that fails decides, and its message ends up in the warning; the token is
  // returned when both pass.
  Status refused = client::requestFault(ctx.session, probe);
  if (!refused.failed()) refused = client::sendRefusal(ctx.session, probe);
  if (!refused.failed()) return token;
  if (!quiet) warn(ctx, "warning: the token is not passed to " + plugin + ": " + refused->message());
  return "";
}

// The words after a shell alias are the shell's $1, $2, ...: arguments, never
// shell text. The global options before it reach the tarn commands it runs
// through their variables.
Status runThroughShell(cli::Command& root, const RunContext& ctx, const Alias& alias,
                       const cli::Args& after) {
  if (!ctx.options.configPath.empty()) {
    return Error("alias " + alias.name +
                 " runs through the shell, where --config cannot reach the commands it runs; write it in "
                 "the expansion")
        .withCode(2);
  }
  GivenOptions given = givenOptions(root);
  EnvironmentChanges changes;
  if (given.apiURL) changes.emplace_back("TARNELLE_API_URL", *given.apiURL);
  if (given.context) changes.emplace_back("TARN_CONTEXT", *given.context);
  if (given.output) changes.emplace_back("TARN_OUTPUT", *given.output);
  if (given.verbose) changes.emplace_back("TARN_VERBOSE", *given.verbose ? "true" : "false");
  // The first character of the expansion is not part of the shell text and is cut off. The alias
  // name fills $0, so with `after` holding a and b the shell sees $1 as a and $2 as b.
  cli::Args argv{"/bin/sh", "-c", alias.expansion.substr(1), alias.name};
  argv.insert(argv.end(), after.begin(), after.end());
  return replaceWith(argv[0], argv, environmentWith(changes));
}

}  // namespace

// The hooks keep references to `ctx` and `root`, which must outlive them; `settle` is copied.
void addExtensions(cli::Command& root, RunContext& ctx, const std::function<void()>& settle) {
  root.unknownWord = [&ctx, settle](
                         cli::Command& self, const cli::Args& before, const std::string& word,
                         const cli::Args& after) -> std::variant<std::monostate, cli::Args, Status> {
    std::vector<std::string> warnings;
    std::optional<Alias> alias = userAlias(word, warnings);
    for (const std::string& w : warnings) warn(ctx, w);
    if (alias && alias->throughShell()) return runThroughShell(self, ctx, *alias, after);
    if (alias) {
      Result<cli::Args> words = expanded(*alias, before, after);
      if (!words) return Status(words.error());
      return std::move(*words);
    }
    std::optional<std::string> path = pluginPath(word);
    if (!path) return std::monostate{};
    settle();
    cli::Args argv{*path};
    argv.insert(argv.end(), after.begin(), after.end());
    return replaceWith(*path, argv, handOverEnvironment(ctx.settings, tokenFor(ctx, *path, false)));
  };

  root.moreFirstWords = [&root] {
    std::vector<cli::Candidate> words;
    // `words` is read as it grows, so a name is offered once even when two plugins share it.
    auto taken = [&](const std::string& word) {
      return cli::childNamed(root, word) != nullptr ||
             std::any_of(words.begin(), words.end(), [&](const cli::Candidate& c) { return c.word == word; });
    };
    std::vector<std::string> ignored;
    for (const Alias& a : userAliases(ignored)) {
      if (!taken(a.name)) words.push_back({a.name, "alias for " + a.expansion});
    }
    for (const PluginFile& p : pluginFiles()) {
      if (p.executable && !taken(p.word)) words.push_back({p.word, "plugin " + p.path});
    }
    return words;
  };

  root.completeAfterWord = [&ctx, &root](const cli::Args& before, const std::string& word,
                                         const cli::Args& after,
                                         std::string_view typed) -> std::variant<cli::Completion, cli::Args> {
    std::vector<std::string> ignored;
    if (std::optional<Alias> alias = userAlias(word, ignored)) {
      // A shell alias has no words of tarn's to complete, so it takes the same way out as a failed
      // expansion: an empty completion and no message.
      Result<cli::Args> words = alias->throughShell() ? Error("") : expanded(*alias, before, after);
      if (!words) return cli::Completion{};
      return std::move(*words);
    }
    std::optional<std::string> path = pluginPath(word);
    if (!path) return cli::Completion{};
    // Resolved here rather than through `settle`, whose warnings would land in the middle of a
    // completion; the token check is quiet for the same reason.
    prepareRunStore(ctx.store, ctx.options.configPath);
    ctx.settings = resolveSettings(givenOptions(root), ctx.store, ctx.session);
    cli::Args words = after;
    // The unfinished word goes last even when it is empty, so that the plugin finds it in a fixed
    // position.
    words.emplace_back(typed);
    return completionOf(*path, words, handOverEnvironment(ctx.settings, tokenFor(ctx, *path, true)));
  };
}

}  // namespace tarn::cmd
