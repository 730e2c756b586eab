#include "cmd/root.h"

#include <malloc.h>

#include <exception>
#include <new>
#include <string_view>

#include "cli/find.h"
#include "client/platform.h"
#include "cmd/agent.h"
#include "cmd/aliases.h"
#include "cmd/api.h"
#include "cmd/auth.h"
#include "cmd/common.h"
#include "cmd/complete_args.h"
#include "cmd/config.h"
#include "cmd/extensions.h"
#include "cmd/look.h"
#include "cmd/manual.h"
#include "cmd/platform.h"
#include "cmd/plugins.h"
#include "cmd/settings.h"
#include "cmd/top.h"
#include "cmd/version.h"
#include "cmd/workspace.h"
#include "text/quote.h"
#include "text/terminal.h"
#include "util/duration.h"
#include "util/env.h"
#include "util/sink.h"

namespace tarn::cmd {

namespace {

// The base URL the trace starts with, as the terminal may be shown it: it can
// come from a file or a variable that someone else wrote.
std::string traceOpening(const RunContext& ctx, const Settings& settings) {
  std::string line = "DEBUG base URL " + client::redactedURL(ctx.options.apiURL) + " (" +
                     settings.apiURLOrigin + ")";
  std::string opening = (ctx.err.terminal() ? text::terminalText(line) : line) + "\n";
  // The time-out is named only where a setting changed it; its origin can be a file name.
  if (settings.requestTimeoutOrigin.empty()) return opening;
  line = "DEBUG request time-out " + formatDuration(ctx.session.settings.requestTimeout) + " (" +
         settings.requestTimeoutOrigin + ")";
  return opening + (ctx.err.terminal() ? text::terminalText(line) : line) + "\n";
}

}  // namespace

namespace {

// The one failure that carries its own exit status: option parsing, status 2.
Error exitError(int code, std::string msg) { return Error(std::move(msg)).withCode(code); }

// The commands under the root, in the order they are declared, each with its
// first word. `looksAtTheOthers`: its actions look the root's commands up by name.
struct TopCommand {
  std::string_view word;
  cli::Command& (*make)(Nodes&, RunContext&);
  bool looksAtTheOthers = false;
};

constexpr TopCommand topCommands[] = {
    {"workspace", workspaceCmd}, {"agent", agentCmd}, {"platform", platformCmd}, {"top", topCmd},
    {"config", configCmd},       {"api", apiCmd},     {"auth", authCmd},         {"alias", aliasCmd, true},
    {"plugin", pluginCmd, true},
};

}  // namespace

cli::Command& rootCmd(Nodes& nodes, RunContext& ctx, const cli::Args& args) {
  cli::Command& root = nodes.command();

  root.use = "tarn";
  root.shortText = "tarn — Tarnelle AI platform CLI";
  root.longText =
      "tarn is the CLI for the Tarnelle AI agent platform.\n\n"
      "Manage workspaces, inspect agents, audit the platform, and configure\n"
      "agent behaviour from the terminal.\n\n"
      "Quick start:\n"
      "  tarn workspace list\n"
      "  tarn agent list\n"
      "  tarn platform health";
  root.version = buildVersion;

  // The default of --api-url is read from the environment now, before the
  // command line is parsed, so help shows it and --api-url still overrides it.
  root.textOption("api-url", 0, &ctx.options.apiURL, envOr("TARNELLE_API_URL", defaultAPIURL),
                  "Platform API base URL (env: TARNELLE_API_URL)", true);
  root.boolOption("verbose", 'v', &ctx.options.verbose, false,
                  "Enable verbose (DEBUG-level) output to stderr", true);
  root.textOption("output", 'o', &ctx.options.outputFormat, defaultOutputFormat,
                  "Output format: table | json | yaml", true)
      .completeValue = outputFormats;
  root.textOption("config", 0, &ctx.options.configPath, "",
                  "Path to config file (default ~/.config/tarn.yaml or ./tarn.yaml)", true)
      .completeValue = fileNames;
  root.textOption("context", 0, &ctx.options.context, "",
                  "Context of the config file to use (env: TARN_CONTEXT)", true)
      .completeValue = contextNamesOf(ctx);
  root.durationOption("request-timeout", 0, &ctx.options.requestTimeout,
                      client::TransportSettings{}.requestTimeout,
                      "Time one request may take, such as 45s or 2m (env: TARN_TIMEOUT)", true)
      .check = [&ctx](std::string_view value) -> Status {
    if (ctx.options.requestTimeout.count() == 0)
      return Error("invalid argument " + text::quote(value) +
                   " for \"--request-timeout\" flag: must be above 0s");
    return {};
  };
  root.flagError = [](cli::Command&, const Error& err) { return exitError(2, err.message()); };
  // The settings of the run, and the warnings of resolving them, for the
  // commands and for a plugin alike.
  auto settle = [&root, &ctx] {
    prepareRunStore(ctx.store, ctx.options.configPath);
    ctx.settings = resolveSettings(givenOptions(root), ctx.store, ctx.session);
    ctx.errScreen.setColor(colorOn(ctx.settings.color, ctx.errScreen));
    for (const std::string& passed : ctx.store.passedOver()) warn(ctx, "warning: " + passed);
    for (const std::string& warning : ctx.settings.warnings) warn(ctx, warning);
  };
  root.beforeRun = [&ctx, settle] {
    settle();
    Settings& settings = ctx.settings;
    ctx.options.apiURL = settings.apiURL;
    ctx.options.outputFormat = settings.output;
    ctx.options.format = ctx.jq ? text::OutputFormat::JSON : text::outputFormatOf(settings.output);
    ctx.options.verbose = settings.verbose;
    ctx.options.parallel = settings.parallel;
    ctx.options.parallelOrigin = settings.parallelOrigin;
    ctx.session.settings = std::move(settings.transport);
    ctx.session.listThreads = settings.listThreads;
    // First in the trace, so that "why is it calling that host?" has its answer
    // on top; held back until a request goes, so a run that sends none (a shell
    // sourcing its completion) stays quiet.
    if (ctx.options.verbose) ctx.session.setTrace(&ctx.err, traceOpening(ctx, settings));
    ctx.outScreen.setColor(colorOn(settings.color, ctx.outScreen));
    if (!settings.pager.empty()) ctx.outScreen.page(settings.pager, ctx.err);
    if (std::string unknown = unknownOutputFormat(settings.output); !unknown.empty()) warn(ctx, unknown);
  };
  addExtensions(root, ctx, settle);

  // A run whose first command word names one of the commands goes down that
  // command's subtree alone: nothing else of the tree is reached, unless the
  // command looks the root's commands up itself.
  const size_t first = cli::firstCommandWord(root, args);
  if (first != std::string::npos) {
    for (const TopCommand& top : topCommands) {
      if (top.word == args[first] && !top.looksAtTheOthers) {
        root.add(top.make(nodes, ctx));
        return root;
      }
    }
  }
  root.manSections = manSections();
  for (const TopCommand& top : topCommands) root.add(top.make(nodes, ctx));
  return root;
}

Status Execute(const cli::Args& args, Sink& out, Sink& err) {
  CheckedSink checkedOut(out);
  RunContext ctx(checkedOut, err);
  ctx.session.userAgent = "tarn/" + std::string(buildVersion);
  Nodes nodes;
  Status failed = cli::execute(rootCmd(nodes, ctx, args), args, checkedOut, err);
  // What a pager held back is shown even when the command failed part way; a
  // failure to show it is the checked sink's.
  (void)ctx.outScreen.finish();
  if (!failed.failed()) failed = checkedOut.failure();
  return failed;
}

namespace {

// Written in pieces, allocating nothing: there may be no memory left. Called
// inside the handler, while the exception whose text it shows still lives.
void lastWords(std::string_view escaped) {
  for (std::string_view piece : {std::string_view("tarn: "), escaped, std::string_view("\n")}) {
    (void)stderrSink().write(piece);
  }
}

}  // namespace

int main(int argc, char** argv) {
  reserveClosedStandardStreams();
  // The threads that read and write a large list, and the resolver's, share
  // one heap: each heap of its own would set aside 64 MiB of address space.
  mallopt(M_ARENA_MAX, 1);
  // Failures are values, but memory can run out anywhere (decoding, reading a
  // file, building output): that too ends as a message and status 1, not an abort.
  try {
    Status failed = Execute(cli::Args(argv + (argc > 0 ? 1 : 0), argv + argc), stdoutSink(), stderrSink());
    if (!failed.failed()) return 0;
    Sink& err = stderrSink();
    if (err.terminal()) {
      (void)err.write(failureText(*failed, true) + "\n");
    } else {
      // In its parts, so that a platform's long answer is not copied again.
      for (std::string_view piece : {std::string_view(failed->head()), failed->outsideText(),
                                     std::string_view(failed->tail()), std::string_view("\n")})
        (void)err.write(piece);
    }
    return failed->code() != 0 ? failed->code() : 1;
  } catch (const std::bad_alloc&) {
    lastWords("out of memory");
  } catch (const std::exception& e) {
    lastWords(e.what());
  } catch (...) {
    lastWords("unknown failure");
  }
  return 1;
}

}  // namespace tarn::cmd
