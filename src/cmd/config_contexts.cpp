/*
 * Lists the contexts of the config file in use and makes one of them current. Both actions take
 * names and URLs from the run's store, which start-up has prepared. Listing writes nothing to a
 * file, while switching checks the name against that store and then has updateConfigFile change
 * current_context in the file. Each may warn that an option or a variable beats the context's base
 * URL. The two actions get the run's context through bind when the commands are added to their
 * group.
 */
#include "cmd/common.h"
#include "cmd/complete_args.h"
#include "cmd/config_actions.h"
#include "cmd/credentials.h"
#include "text/quote.h"

namespace tarn::cmd {
namespace {

// The context's api_url as listings show it: its password masked.
std::string contextURL(const config::Store& store, const std::string& name) {
  // A context without an api_url gives an empty string, so it still gets its row in the listing.
  std::optional<config::Value> url = store.fileValue("contexts." + name + ".api_url");
  return url ? shownSecretsMasked(config::valueText(*url)) : "";
}

// Says what overrides the base URL of context `name` in this run, unless a
// warning of start-up has said so already.
void warnOverride(const RunContext& ctx, const std::string& name) {
  const std::string overridden = contextOverride(ctx.settings, ctx.store, name);
  if (overridden.empty()) return;
  for (const std::string& said : ctx.settings.warnings) {
    // An earlier warning counts if it contains the whole sentence. bindCredentials, for one, adds
    // "; its token is not sent there" after the same text.
    if (said.find(overridden) != std::string::npos) return;
  }
  warn(ctx, "warning: " + overridden);
}

Status runConfigContexts(RunContext& ctx, const cli::Args&) {
  const std::vector<std::string> names = contextNames(ctx.store);
  const std::string& current = ctx.settings.context;
  if (std::find(names.begin(), names.end(), current) != names.end()) warnOverride(ctx, current);
  return printAnswer(
      ctx,
      [&] {
        return printDocument(ctx, [&](auto& w) {
          // With no contexts the document is still an array, an empty one; the hint on adding a
          // context belongs to the text form alone.
          w.beginArray();
          for (const std::string& name : names) {
            w.beginObject();
            w.key("name");
            w.string(name);
            w.key("api_url");
            w.string(contextURL(ctx.store, name));
            w.key("current");
            w.boolean(name == current);
            w.endObject();
          }
          w.endArray();
        });
      },
      [&]() -> Status {
        if (names.empty()) {
          say(ctx, "No contexts defined. Add one with `tarn config set contexts.<name>.api_url <url>`.\n");
          return {};
        }
        text::TableWriter w(ctx.out);
        row(w, {"CURRENT", "NAME", "API URL"});
        for (const std::string& name : names) {
          row(w, {name == current ? "*" : "", shown(ctx, name), shown(ctx, contextURL(ctx.store, name))});
        }
        return w.flush();
      });
}

Status runConfigUseContext(RunContext& ctx, const cli::Args& args) {
  // The folded name is what gets compared, stored and reported below, so a spelling that folds to
  // a listed name is accepted.
  const std::string name = config::foldKey(args[0]);
  const std::vector<std::string> names = contextNames(ctx.store);
  if (std::find(names.begin(), names.end(), name) == names.end()) {
    return Error("config use-context: unknown context " + text::quote(name) + "; " +
                 knownContexts(ctx.store));
  }
  // This has to come before the write: for a file of the working folder credentialFile picks the
  // user's own file, and current_context there would name a context defined elsewhere.
  if (Status refused = workingFolderContext(ctx, "config use-context", name); refused.failed())
    return refused;
  const std::string file = credentialFile(ctx);
  // The change is made on a store that updateConfigFile reads itself, not on ctx.store, so the
  // checks below still see the settings this run started with.
  if (Status failed = updateConfigFile(file,
                                       [&](config::Store& store) { store.set("current_context", name); });
      failed.failed())
    return wrap("config use-context: ", *failed);
  say(ctx, "Switched to context " + text::quote(name) + " in " + file + "\n");
  const Settings& s = ctx.settings;
  for (const char* given : {"--context", "TARN_CONTEXT"}) {
    // If contextOrigin is "from TARN_CONTEXT" and the run's context is dev, switching to prod
    // warns that dev overrides "prod". When both name the same context there is nothing to say.
    if (s.contextOrigin == std::string("from ") + given && s.context != name)
      warn(ctx, "warning: " + std::string(given) + " (" + s.context + ") overrides current_context " +
                    text::quote(name));
  }
  warnOverride(ctx, name);
  return {};
}

}  // namespace

// `nodes` owns the commands and the tree links them by address, so it must outlive `group`'s use
// of them. The actions hold `ctx` by reference and need it to live as long.
void addContextCommands(Nodes& nodes, RunContext& ctx, cli::Command& group) {
  cli::Command& contexts = nodes.command();
  contexts.use = "contexts";
  contexts.shortText = "List the contexts of the config file, the current one marked";
  contexts.action = bind(ctx, runConfigContexts);
  contexts.completeFiles = false;
  group.add(contexts);

  cli::Command& use = nodes.command();
  use.use = "use-context <name>";
  use.shortText = "Make a context of the config file the current one";
  use.action = bind(ctx, runConfigUseContext);
  use.args = cli::exactArgs(1);
  use.completeArgs = completeArgs(ctx, {ArgKind::context});
  group.add(use);
}

}  // namespace tarn::cmd
