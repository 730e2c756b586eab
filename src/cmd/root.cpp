#include "cmd/root.h"

#include "cmd/agent.h"
#include "cmd/config.h"
#include "cmd/config_actions.h"
#include "cmd/platform.h"
#include "cmd/settings.h"
#include "cmd/workspace.h"
#include "client/platform.h"
#include "util/env.h"
#include "util/sink.h"

namespace tarn::cmd {

std::string apiURL;
std::string outputFormat = defaultOutputFormat;
std::string configPath;
bool verbose = false;
const char* const Version = TARN_VERSION;

namespace {

// The one failure that carries its own exit status: option parsing, status 2.
Error exitError(int code, std::string msg) { return Error(std::move(msg)).withCode(code); }

}  // namespace

cli::Command& rootCmd() {
  static cli::Command root;
  static bool built = false;
  if (built) return root;
  built = true;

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
  root.version = Version;

  // The default of --api-url is read from the environment now, before the
  // command line is parsed, so help shows it and --api-url still overrides it.
  root.textOption("api-url", 0, &apiURL, envOr("TARNELLE_API_URL", defaultAPIURL),
                  "Platform API base URL (env: TARNELLE_API_URL)", true);
  root.boolOption("verbose", 'v', &verbose, false, "Enable verbose (DEBUG-level) output to stderr",
                  true);
  root.textOption("output", 'o', &outputFormat, defaultOutputFormat, "Output format: table | json | yaml", true);
  root.textOption("config", 0, &configPath, "",
                  "Path to config file (default ~/.config/tarn.yaml or ./tarn.yaml)", true);
  root.flagError = [](cli::Command&, Error err) { return exitError(2, err.message()); };
  root.beforeRun = [] {
    prepareRunStore(configPath);
    Settings settings = resolveSettings(givenOptions(rootCmd()), runStore());
    apiURL = settings.apiURL;
    outputFormat = settings.output;
    verbose = settings.verbose;
    if (verbose) {
      client::setTrace(&stderrSink());
      // First, so that "why is it calling that host?" has its answer on top.
      (void)stderrSink().write("DEBUG base URL " + client::redactedURL(apiURL) + " (" +
                               settings.apiURLOrigin + ")\n");
    }
    for (const std::string& warning : settings.warnings) (void)stderrSink().write(warning + "\n");
  };

  root.add(workspaceCmd());
  root.add(agentCmd());
  root.add(platformCmd());
  root.add(configCmd());
  return root;
}

Status Execute(int argc, char** argv) {
  client::setClientVersion(Version);
  cli::Args args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return cli::execute(rootCmd(), args, stdoutSink(), stderrSink());
}

int main(int argc, char** argv) {
  Status failed = Execute(argc, argv);
  if (!failed) return 0;
  (void)stderrSink().write(failed->message() + "\n");
  return failed->code() != 0 ? failed->code() : 1;
}

}  // namespace tarn::cmd
