/*
 * Checks the exact text of help, usage and version output, and which stream it goes to. The
 * expected texts are constants built from shared pieces, so a change in the tree's options or in
 * the layout has to be made in each piece it touches. Most tests send a command line through
 * `run`; the one on write failures calls `execute` itself to supply its own sinks. The
 * `OptionLines` tests format options directly, without any command line.
 */
#include "cli/help.h"

#include <gtest/gtest.h>

#include "tree.h"

namespace tarn::cli::testing {
namespace {

// What subcommands show of the root's persistent options. Only options with a default worth
// showing get the parenthesis, so the boolean and the profile have none.
const std::string kGlobalFlags =
    "Global Flags:\n"
    "      --endpoint string   Server base URL (default \"http://127.0.0.1:9\")\n"
    "  -o, --output string     Output format (default \"table\")\n"
    "      --profile string    Profile name\n"
    "  -v, --verbose           Talk more\n";

// Kept apart from the full help because an unknown topic prints the usage alone. At the root the
// persistent options stand under `Flags`, as there is no parent to inherit them from. Commands are
// sorted by name, unlike in completion, which keeps their order in the tree.
const std::string kRootUsage =
    "Usage:\n"
    "  app [command]\n"
    "\n"
    "Available Commands:\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  help        Help about any command\n"
    "  remote      Work with remotes\n"
    "  repo        Work with repositories\n"
    "\n"
    "Flags:\n"
    "      --endpoint string   Server base URL (default \"http://127.0.0.1:9\")\n"
    "  -h, --help              help for app\n"
    "  -o, --output string     Output format (default \"table\")\n"
    "      --profile string    Profile name\n"
    "  -v, --verbose           Talk more\n"
    "      --version           version for app\n"
    "\n"
    "Use \"app [command] --help\" for more information about a command.\n";

// Strings at namespace scope in one file are initialized in order of definition, so `kRootUsage`
// must stay above this line, as `kGlobalFlags` must above its users.
const std::string kRootHelp = "app manages repositories.\n\nIt is only a test.\n\n" + kRootUsage;

// A group's help ends with the hint about its subcommands; the help of a leaf stops after the
// global flags.
const std::string kRepoHelp =
    "Create, list and inspect repositories.\n"
    "\n"
    "Usage:\n"
    "  app repo [command]\n"
    "\n"
    "Available Commands:\n"
    "  list        List repositories\n"
    "  make        Make a repository\n"
    "  move        Move a repository\n"
    "  show        Show one repository\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for repo\n"
    "\n" +
    kGlobalFlags +
    "\n"
    "Use \"app repo [command] --help\" for more information about a command.\n";

// Each section aligns its own column: here the widest entry is `--title string`, while the global
// flags below are spaced for `--endpoint string`.
const std::string kMakeHelp =
    "Make a repository\n"
    "\n"
    "Usage:\n"
    "  app repo make [flags]\n"
    "\n"
    "Flags:\n"
    "  -f, --force          Replace an existing one\n"
    "  -h, --help           help for make\n"
    "      --size int       Size limit\n"
    "  -t, --title string   Title of the repository\n"
    "\n" +
    kGlobalFlags;

const std::string kShowHelp =
    "Show one repository\n"
    "\n"
    "Usage:\n"
    "  app repo show ID [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for show\n"
    "\n" +
    kGlobalFlags;

struct Shows {
  Args args;
  const std::string& out;
};

TEST(Help, ShowsTheHelpOfTheCommandAsked) {
  // Words after `--` are never command words, so `-- repo` shows the root's help and `repo -- show
  // x` the group's. `help repo nothing` shows the deepest command found, although `repo nothing`
  // as a command would fail. Help also wins over `--version`, and it comes before the argument
  // count is checked, so `show -h a b c` succeeds.
  const Shows cases[] = {
      {{}, kRootHelp},
      {{"-h"}, kRootHelp},
      {{"--help", "--version"}, kRootHelp},
      {{"-v"}, kRootHelp},  // the root has no action
      {{"--", "repo"}, kRootHelp},
      {{"repo", "--", "show", "x"}, kRepoHelp},
      {{"help"}, kRootHelp},
      {{"repo"}, kRepoHelp},
      {{"repo", "--help"}, kRepoHelp},
      {{"-h", "repo"}, kRepoHelp},
      {{"help", "repo"}, kRepoHelp},
      {{"help", "repo", "nothing"}, kRepoHelp},
      {{"repo", "make", "--help"}, kMakeHelp},  // the required option is not checked
      {{"repo", "make", "-fh"}, kMakeHelp},
      {{"help", "repo", "make"}, kMakeHelp},
      {{"repo", "show", "-h", "a", "b", "c"}, kShowHelp},
      {{"help", "-o", "json", "repo", "show"}, kShowHelp},
  };
  for (const Shows& c : cases) {
    Tree tree;
    Outcome o = run(tree, c.args);
    EXPECT_FALSE(o.failed.failed()) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o.out, c.out) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o.err, "") << ::testing::PrintToString(c.args);
    // Asking for help must not run the action, even where the line names one.
    EXPECT_EQ(tree.ran, "");
  }
}

TEST(Help, AnUnknownTopicListsTheWordsAndTheRootUsageOnTheErrorStream) {
  Tree tree;
  Outcome o = run(tree, {"help", "nope", "a`b", "x y"});
  EXPECT_FALSE(o.failed.failed());
  EXPECT_EQ(o.out, "");
  // The words are quoted in backquotes, except that one which contains a backquote itself gets
  // double quotes. The run does not count as failed, although its text goes to the error stream.
  EXPECT_EQ(o.err, "Unknown help topic [`nope` \"a`b\" `x y`]\n" + kRootUsage);
}

TEST(Help, VersionLineOnTheRootOnly) {
  Tree tree;
  Outcome o = run(tree, {"--version", "-o", "json"});
  EXPECT_FALSE(o.failed.failed());
  EXPECT_EQ(o.out, "app version 1.2.3\n");
  // The version is answered before the root's `beforeRun` would be called.
  EXPECT_EQ(tree.beforeRuns, 0);

  Tree plain;
  // An empty version takes the option away altogether, so `--version` fails as any unknown flag
  // would.
  plain.root.version.clear();
  o = run(plain, {"--version"});
  ASSERT_TRUE(o.failed.failed());
  EXPECT_EQ(o.failed->message(), "unknown flag: --version");
}

TEST(Help, CompletionGroupAndShellHelp) {
  Tree tree;
  const std::string completionHelp =
      "Generate the autocompletion script for app for the specified shell.\n"
      "See each sub-command's help for details on how to use the generated script.\n"
      "\n"
      "Usage:\n"
      "  app completion [command]\n"
      "\n"
      "Available Commands:\n"
      "  bash        Generate the autocompletion script for bash\n"
      "  fish        Generate the autocompletion script for fish\n"
      "  powershell  Generate the autocompletion script for powershell\n"
      "  zsh         Generate the autocompletion script for zsh\n"
      "\n"
      "Flags:\n"
      "  -h, --help   help for completion\n"
      "\n" +
      kGlobalFlags +
      "\n"
      "Use \"app completion [command] --help\" for more information about a command.\n";
  // The group has no action of its own, so naming it alone shows its help.
  EXPECT_EQ(run(tree, {"completion"}).out, completionHelp);

  // `--no-descriptions` is the widest entry here and sets the column for `--help` too.
  const std::string shellFlags =
      "\n"
      "Flags:\n"
      "  -h, --help              help for fish\n"
      "      --no-descriptions   disable completion descriptions\n"
      "\n" +
      kGlobalFlags;
  EXPECT_EQ(run(tree, {"completion", "fish", "-h"}).out,
            "Generate the autocompletion script for the fish shell.\n"
            "\n"
            "To load completions in your current shell session:\n"
            "\n"
            "\tapp completion fish | source\n"
            "\n"
            "To load completions for every new session, execute once:\n"
            "\n"
            "\tapp completion fish > ~/.config/fish/completions/app.fish\n"
            "\n"
            "You will need to start a new shell for this setup to take effect.\n"
            "\n"
            "Usage:\n"
            "  app completion fish [flags]\n" +
                shellFlags);
  // Only the bash subcommand leaves " [flags]" out of its use line.
  std::string bash = run(tree, {"help", "completion", "bash"}).out;
  EXPECT_NE(bash.find("\nUsage:\n  app completion bash\n\nFlags:\n"), std::string::npos) << bash;
}

TEST(Help, WriteFailuresOfEveryTextAreReturned) {
  // Fails on every write, while `err` below still works, so a message printed there instead of
  // returned would be noticed.
  struct ClosedSink : Sink {
    Status write(std::string_view) override { return Error("write /dev/stdout: broken pipe"); }
  } closed;
  StringSink err;
  Tree tree;
  // One line for each way of producing text: a bare group, the help option, the help command, the
  // version and a generated script.
  for (const Args& args :
       std::vector<Args>{{"repo"}, {"--help"}, {"help", "repo"}, {"--version"}, {"completion", "zsh"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Status failed = execute(tree.root, args, closed, err);
    ASSERT_TRUE(failed.failed());
    EXPECT_EQ(failed->message(), "write /dev/stdout: broken pipe");
  }
  // The failure is only returned; reporting it is left to whoever calls `execute`.
  EXPECT_EQ(err.data, "");
}

TEST(OptionLines, AlignsHelpTextsAndAnnotatesDefaults) {
  std::string text, empty;
  bool on = true, off = false;
  int64_t number = 0;
  // Listed out of order to show the sorting by name. The defaults shown come from the text given
  // here, not from the variables: `number` is 0, yet `-5` is printed. False and empty defaults are
  // left out, and the hidden `quiet` does not appear.
  std::vector<Option> options = {
      {"zeta", 'z', "Text with a default", &text, "a\"b"}, {"alpha", 0, "Number", &number, "-5"},
      {"beta", 'b', "On by default", &on, "true"},         {"gamma", 0, "Two\nlines", &off, "false"},
      {"quiet", 0, "Hidden", &off, "false", false, true},  {"empty", 0, "", &empty, ""},
  };
  std::vector<Option*> pointers;
  for (Option& o : options) pointers.push_back(&o);
  // The widest entry, `--empty string`, ends at column 20, and three spaces follow, so texts start
  // after 23 characters. The second line of `gamma` is indented by the same 23, and the quote
  // inside the default of `zeta` is escaped.
  EXPECT_EQ(optionLines(pointers),
            "      --alpha int      Number (default -5)\n"
            "  -b, --beta           On by default (default true)\n"
            "      --empty string   \n"
            "      --gamma          Two\n"
            "                       lines\n"
            "  -z, --zeta string    Text with a default (default \"a\\\"b\")");
}

TEST(OptionLines, DurationsShowTheirTypeAndTheirDefaultAsWritten) {
  Command cmd;
  std::chrono::milliseconds every{}, never{}, budget{};
  // The unit of the variable does not matter to the text: all three are milliseconds, but 2
  // seconds prints as `2s` and 90 minutes as `1h30m0s`. A zero default, as for `pause`, is not
  // shown.
  cmd.durationOption("interval", 0, &every, std::chrono::seconds(2), "Between polls");
  cmd.durationOption("pause", 0, &never, {}, "None by default");
  cmd.durationOption("timeout", 0, &budget, std::chrono::minutes(90), "Give up after");
  std::vector<Option*> pointers;
  for (Option& o : cmd.localOptions) pointers.push_back(&o);
  EXPECT_EQ(optionLines(pointers),
            "      --interval duration   Between polls (default 2s)\n"
            "      --pause duration      None by default\n"
            "      --timeout duration    Give up after (default 1h30m0s)");
}

}  // namespace
}  // namespace tarn::cli::testing
