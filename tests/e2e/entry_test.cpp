// The command line as users meet it: help, usage, version and the messages for
// command lines that cannot be accepted, with their streams and exit statuses.

#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace tarn::testing {
namespace {

const std::string kGlobalFlags =
    "Global Flags:\n"
    "      --api-url string             Platform API base URL (env: TARNELLE_API_URL) (default "
    "\"http://127.0.0.1:8080\")\n"
    "      --config string              Path to config file (default ~/.config/tarn.yaml or ./tarn.yaml)\n"
    "      --context string             Context of the config file to use (env: TARN_CONTEXT)\n"
    "  -o, --output string              Output format: table | json | yaml (default \"table\")\n"
    "      --request-timeout duration   Time one request may take, such as 45s or 2m (env: TARN_TIMEOUT) "
    "(default 30s)\n"
    "  -v, --verbose                    Enable verbose (DEBUG-level) output to stderr\n";

const std::string kRootUsage =
    "Usage:\n"
    "  tarn [command]\n"
    "\n"
    "Available Commands:\n"
    "  agent       Inspect and interact with agents\n"
    "  alias       Name command lines of your own\n"
    "  api         Send a request to any platform endpoint\n"
    "  auth        Store, check and remove the platform token\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  config      View and manage CLI and workspace configuration\n"
    "  help        Help about any command\n"
    "  platform    Platform-level operations\n"
    "  plugin      Commands of your own, as tarn-<name> executables on PATH\n"
    "  top         A full-screen live view of the platform\n"
    "  workspace   Manage Tarnelle AI workspaces\n"
    "\n"
    "Flags:\n"
    "      --api-url string             Platform API base URL (env: TARNELLE_API_URL) (default "
    "\"http://127.0.0.1:8080\")\n"
    "      --config string              Path to config file (default ~/.config/tarn.yaml or ./tarn.yaml)\n"
    "      --context string             Context of the config file to use (env: TARN_CONTEXT)\n"
    "  -h, --help                       help for tarn\n"
    "  -o, --output string              Output format: table | json | yaml (default \"table\")\n"
    "      --request-timeout duration   Time one request may take, such as 45s or 2m (env: TARN_TIMEOUT) "
    "(default 30s)\n"
    "  -v, --verbose                    Enable verbose (DEBUG-level) output to stderr\n"
    "      --version                    version for tarn\n"
    "\n"
    "Use \"tarn [command] --help\" for more information about a command.\n";

// Adjacent literals are joined by the compiler before + runs, so the whole introduction is one
// literal added to a std::string. The blank line before "Usage:" comes from the last literal, as
// kRootUsage starts without one.
const std::string kRootHelp =
    "tarn is the CLI for the Tarnelle AI agent platform.\n"
    "\n"
    "Manage workspaces, inspect agents, audit the platform, and configure\n"
    "agent behaviour from the terminal.\n"
    "\n"
    "Quick start:\n"
    "  tarn workspace list\n"
    "  tarn agent list\n"
    "  tarn platform health\n"
    "\n" +
    kRootUsage;

// kGlobalFlags ends with a newline, so the lone "\n" after it makes the blank line before the
// closing hint. That hint appears on pages of commands that have subcommands; the inspect and
// create pages end with the global flags.
const std::string kWorkspaceHelp =
    "List, inspect, create, delete, restart, audit, and delegate to workspaces.\n"
    "\n"
    "Usage:\n"
    "  tarn workspace [command]\n"
    "\n"
    "Available Commands:\n"
    "  audit       Full workspace + agent audit report\n"
    "  create      Create a new workspace\n"
    "  delegate    Delegate a task to another workspace (non-blocking)\n"
    "  delete      Delete a workspace (irreversible)\n"
    "  inspect     Show full details for a workspace\n"
    "  list        List all workspaces\n"
    "  restart     Restart a workspace\n"
    "  wait        Wait until workspaces reach a status, or are gone\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for workspace\n"
    "\n" +
    kGlobalFlags +
    "\n"
    "Use \"tarn workspace [command] --help\" for more information about a command.\n";

const std::string kInspectHelp =
    "Show full details for a workspace\n"
    "\n"
    "Usage:\n"
    "  tarn workspace inspect <workspace-id> [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help                help for inspect\n"
    "      --interval duration   With --watch, the time between looks (default 2s)\n"
    "      --jq string           Filter the JSON output with a jq expression, e.g. tarn workspace list --jq "
    "'.[].id'\n"
    "      --timeout duration    With --watch, fail once the platform is unreadable this long; 0 is never\n"
    "  -w, --watch               Keep looking, showing each change, until Ctrl-C\n"
    "\n" +
    kGlobalFlags;

// Flags are sorted by long name, whether or not they have a short form. "--workspace-dir string"
// is the longest at 22 characters and sets the column for the rest. Only --timeout shows a
// default.
const std::string kCreateHelp =
    "Create a new workspace\n"
    "\n"
    "Usage:\n"
    "  tarn workspace create --name <name> [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help                   help for create\n"
    "      --jq string              Filter the JSON output with a jq expression, e.g. tarn workspace list "
    "--jq "
    "'.[].id'\n"
    "  -n, --name string            Workspace name (required)\n"
    "      --parent-id string       Parent workspace ID\n"
    "      --role string            Role (e.g. pm, report, researcher)\n"
    "      --runtime string         Runtime (e.g. claude-code, deepagents)\n"
    "      --template string        Template name or ID\n"
    "      --tier int               Tier value\n"
    "      --timeout duration       With --wait, give up after this long (default 5m0s)\n"
    "      --wait                   Wait until the workspace is running\n"
    "      --workspace-dir string   Workspace directory path\n"
    "\n" +
    kGlobalFlags;

// One command line and the page it must print.
struct HelpCase {
  std::vector<std::string> args;
  // Points at one of the constants above, which live as long as the process, so many rows can
  // share a page without copying it.
  const std::string* out;
};

TEST(Entry, HelpIsShownOnStandardOutput) {
  // Several routes lead to the same page. Help wins over --version when both are given, words
  // after a known command's name are ignored by "help", and -o json leaves the page as plain text.
  const HelpCase cases[] = {
      {{}, &kRootHelp},
      {{"-h"}, &kRootHelp},
      {{"--help"}, &kRootHelp},
      {{"help"}, &kRootHelp},
      {{"-v"}, &kRootHelp},  // sets verbose; the root has no action
      {{"--help", "--version"}, &kRootHelp},
      {{"workspace"}, &kWorkspaceHelp},
      {{"workspace", "--help"}, &kWorkspaceHelp},
      {{"help", "workspace"}, &kWorkspaceHelp},
      {{"help", "workspace", "nothing"}, &kWorkspaceHelp},
      {{"workspace", "inspect", "--help"}, &kInspectHelp},
      {{"help", "workspace", "inspect"}, &kInspectHelp},
      {{"workspace", "create", "--help"}, &kCreateHelp},  // --name is not needed for help
      {{"-o", "json", "workspace", "-h"}, &kWorkspaceHelp},
  };
  for (const HelpCase& c : cases) {
    // Every row fails at the same source line, so the trace is what tells which arguments were at
    // fault.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Standard error must be empty as well, so the -v row also shows that turning on verbose
    // output logs nothing here.
    expectOut(runTarn(c.args), *c.out);
  }
}

TEST(Entry, ApiUrlDefaultComesFromTheEnvironment) {
  RunResult r = runTarn({"--help"}, {.env = {{"TARNELLE_API_URL", "http://platform.example:9000"}}});
  EXPECT_EQ(r.status, 0);
  // The variable's value replaces the built-in address inside the flag's description, so this
  // looks for that line alone and leaves the rest of the page to the table above.
  EXPECT_NE(r.out.find(
                "Platform API base URL (env: TARNELLE_API_URL) (default \"http://platform.example:9000\")\n"),
            std::string::npos)
      << r.out;
  // An empty variable counts as unset.
  expectOut(runTarn({"--help"}, {.env = {{"TARNELLE_API_URL", ""}}}), kRootHelp);
}

TEST(Entry, VersionLine) {
  RunResult r = runTarn({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // rfind with position 0 can only match at the start, which makes this a prefix test; the version
  // itself is left open.
  EXPECT_EQ(r.out.rfind("tarn version ", 0), 0u) << r.out;
  EXPECT_EQ(r.out.back(), '\n');
  // The first newline being the last character means the output is exactly one line.
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
}

TEST(Entry, UnknownHelpTopicGoesToStandardErrorAndSucceeds) {
  RunResult r = runTarn({"help", "nothing", "`x"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  // Topics are listed in brackets, each in backquotes. The second one contains a backquote itself,
  // so it is put in double quotes instead. The usage follows on standard error, yet the status is
  // 0.
  EXPECT_EQ(r.err, "Unknown help topic [`nothing` \"`x\"]\n" + kRootUsage);
}

// A rejected command line with its exit status and full message. In this table flags that cannot
// be parsed give 2, while unknown commands, wrong argument counts and a missing required flag give
// 1.
struct FailureCase {
  std::vector<std::string> args;
  int status;
  std::string err;
};

TEST(Entry, CommandLinesThatCannotBeAccepted) {
  // Some rows differ by little. "--verbose false" leaves "false" to be read as a command, since a
  // boolean flag takes a value only after "=", as in "--verbose=maybe". In "-vx" the v is accepted
  // and only x is reported. Suggestions are added only when some name is close: "c" gets two and
  // "zzzzzz" none.
  const FailureCase cases[] = {
      {{"workspac"}, 1, "unknown command \"workspac\" for \"tarn\"\n\nDid you mean this?\n\tworkspace\n\n"},
      {{"c"}, 1, "unknown command \"c\" for \"tarn\"\n\nDid you mean this?\n\tconfig\n\tcompletion\n\n"},
      {{"zzzzzz"}, 1, "unknown command \"zzzzzz\" for \"tarn\"\n"},
      {{"--verbose", "false"}, 1, "unknown command \"false\" for \"tarn\"\n"},
      // Below the root too a word that names no command is a mistake, not a help request.
      {{"workspace", "restrat", "ws-4"},
       1,
       "unknown command \"restrat\" for \"tarn workspace\"\n\nDid you mean this?\n\trestart\n\n"},
      {{"agent", "snd", "ag-3", "hi"},
       1,
       "unknown command \"snd\" for \"tarn agent\"\n\nDid you mean this?\n\tsend\n\n"},
      {{"-o", "json", "platform", "nothing", "at", "all"},
       1,
       "unknown command \"nothing\" for \"tarn platform\"\n"},
      {{"completion", "tcsh"},
       1,
       "unknown command \"tcsh\" for \"tarn completion\"\n\nDid you mean this?\n\tbash\n\tzsh\n\tfish\n\n"},
      {{"workspace", "create"}, 1, "required flag(s) \"name\" not set\n"},
      {{"workspace", "create", "--name", "x", "--tier", "1.5"},
       2,
       "invalid argument \"1.5\" for \"--tier\" flag: strconv.ParseInt: parsing \"1.5\": invalid syntax\n"},
      {{"workspace", "create", "--name"}, 2, "flag needs an argument: --name\n"},
      {{"-o"}, 2, "flag needs an argument: 'o' in -o\n"},
      {{"--verbose=maybe", "workspace", "list"},
       2,
       "invalid argument \"maybe\" for \"-v, --verbose\" flag: strconv.ParseBool: parsing \"maybe\": invalid "
       "syntax\n"},
      {{"workspace", "--version"}, 2, "unknown flag: --version\n"},
      {{"workspace", "list", "--nope=1"}, 2, "unknown flag: --nope\n"},
      {{"workspace", "list", "-vx"}, 2, "unknown shorthand flag: 'x' in -x\n"},
      {{"workspace", "list", "---x"}, 2, "bad flag syntax: ---x\n"},
      {{"completion", "bash", "extra"}, 1, "unknown command \"extra\" for \"tarn completion bash\"\n"},
      {{"workspace", "inspect"}, 1, "accepts 1 arg(s), received 0\n"},
      {{"workspace", "delegate", "a", "b"}, 1, "accepts 3 arg(s), received 2\n"},
      {{"agent", "list", "a", "b"}, 1, "accepts between 0 and 1 arg(s), received 2\n"},
      {{"config", "set", "k"}, 1, "accepts 2 arg(s), received 1\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // No request may leave: the base URL points at a closed port.
    std::vector<std::string> args = {"--api-url", "http://127.0.0.1:1"};
    // The case's words go after the base URL, not before it. Rows such as "-o" must end the
    // command line to lack their value; with --api-url behind it, -o would have a next word to
    // take.
    args.insert(args.end(), c.args.begin(), c.args.end());
    // expectErr also requires empty standard output, so no usage text or partial result may be
    // printed there.
    expectErr(runTarn(args), c.status, c.err);
  }
}

}  // namespace
}  // namespace tarn::testing
