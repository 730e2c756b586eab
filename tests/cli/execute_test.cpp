/*
 * Runs whole command lines against a small command tree and checks what each leaves behind: the
 * action reached, the option variables, the error, and how often the hooks were called.
 * Table-driven tests build a new `Tree` for every line, since the tree records these effects in
 * its own members. Failing lines are also sorted by the stage at which they stop, which the hook
 * counts make visible. The last tests change the tree's rules or hooks, or run it twice, to check
 * precedence and cleanup.
 */
#include <gtest/gtest.h>

#include "tree.h"

namespace tarn::cli::testing {
namespace {

// A command line that reaches an action: which one, with which arguments.
struct Reaches {
  Args args;
  // The command's path, then its positional arguments in brackets with a space between them. Two
  // empty words and `x` therefore give `[  x]`: both empty words are kept, even the one before
  // `repo`.
  std::string ran;
};

TEST(Execute, FindsTheCommandAndItsPositionalArguments) {
  const Reaches cases[] = {
      {{"repo", "list"}, "app repo list []"},
      {{"repo", "list", "a", "b"}, "app repo list [a b]"},
      {{"-o", "json", "repo", "--profile", "p", "list"}, "app repo list []"},
      {{"--output=json", "repo", "-v", "list"}, "app repo list []"},
      {{"-vo", "json", "repo", "show", "a"}, "app repo show [a]"},
      // Empty words are never command words, but they are arguments.
      {{"", "repo", "", "list", "x"}, "app repo list [  x]"},
      {{"repo", "show", "--", "-x"}, "app repo show [-x]"},
      {{"repo", "show", "-"}, "app repo show [-]"},
      {{"repo", "list", "--verbose", "false"}, "app repo list [false]"},
      {{"repo", "move", "a", "-o", "x", "b"}, "app repo move [a b]"},
      {{"remote", "add"}, "app remote add []"},
      // Command words match exactly: a later word that names nothing is an argument.
      {{"repo", "list", "repo"}, "app repo list [repo]"},
  };
  // A new tree for each line keeps the counts and `ran` from carrying over to the next case.
  for (const Reaches& c : cases) {
    Tree tree;
    Outcome o = run(tree, c.args);
    // GoogleTest evaluates the streamed operands only when the check fails, so `message()` is not
    // called on a success.
    EXPECT_FALSE(o.failed.failed()) << ::testing::PrintToString(c.args) << ": " << o.failed->message();
    EXPECT_EQ(tree.ran, c.ran) << ::testing::PrintToString(c.args);
    // Exactly one call: the root's hook runs for a subcommand at any depth, and not once per
    // level.
    EXPECT_EQ(tree.beforeRuns, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
  }
}

TEST(Execute, ParsesTheOptionSyntax) {
  Tree tree;
  // In `-ftname`, `f` is a boolean and takes nothing, so `t` follows and takes the rest, `name`.
  // `-o=yaml` loses its equals sign, `0x10` is read as 16, `--endpoint=` replaces the default with
  // an empty string, and of the two profiles the later one, `b`, wins.
  ASSERT_FALSE(run(tree, {"repo", "make", "-ftname", "--size", "0x10", "-o=yaml", "--endpoint=", "--profile",
                          "a", "--profile=b"})
                   .failed.failed());
  EXPECT_EQ(tree.title, "name");
  EXPECT_TRUE(tree.force);
  EXPECT_EQ(tree.size, 16);
  EXPECT_EQ(tree.output, "yaml");
  EXPECT_EQ(tree.endpoint, "");
  EXPECT_EQ(tree.profile, "b");

  Tree other;
  // A boolean takes a value only when it is attached: `-v=false` turns it off, whereas `--verbose
  // false` in the test above leaves `false` as an argument. The sign comes before the base prefix,
  // so `-0b11` is -3.
  ASSERT_FALSE(run(other, {"repo", "make", "-t", "-x", "-v=false", "-f=1", "--size=-0b11"}).failed.failed());
  EXPECT_EQ(other.title, "-x");  // a value taken as the next word may begin with a dash
  EXPECT_FALSE(other.verbose);
  EXPECT_TRUE(other.force);
  EXPECT_EQ(other.size, -3);
  EXPECT_EQ(other.endpoint, "http://127.0.0.1:9");  // defaults are in place before parsing
  EXPECT_EQ(other.output, "table");

  Tree empty;
  ASSERT_FALSE(run(empty, {"repo", "make", "--title="}).failed.failed());  // an empty value counts as given
  // Reaching the action proves that the required `--title` was satisfied, as the check for it
  // comes before the action.
  EXPECT_EQ(empty.ran, "app repo make []");
}

// Where a failing command line stops: finding the command, parsing options (those
// failures go through the flag-error hook), or checking arguments and required
// options (after the root's beforeRun).
enum Stage { kFind, kParse, kCheck };

struct Fails {
  Args args;
  // Compared whole, so suggestions, tabs and the final newline count too.
  std::string message;
  Stage stage;
};

TEST(Execute, ReportsTheFrameworkMessages) {
  // Commands are found before options are parsed, so a line with both an unknown word and
  // `--bogus` reports the word. Command words match by exact case, but suggestions do not:
  // `REMOTE` is unknown and still suggests `remote`. In `-vxo` the valid `v` is consumed first, so
  // the message quotes what remains, `-xo`. The size 9223372036854775808 is one above the largest
  // `int64_t` and is out of range, while `1.5` is a syntax error.
  const Fails cases[] = {
      {{"rep"}, "unknown command \"rep\" for \"app\"\n\nDid you mean this?\n\trepo\n", kFind},
      {{"r"}, "unknown command \"r\" for \"app\"\n\nDid you mean this?\n\trepo\n\tremote\n", kFind},
      {{"REMOTE"}, "unknown command \"REMOTE\" for \"app\"\n\nDid you mean this?\n\tremote\n", kFind},
      {{"zzz"}, "unknown command \"zzz\" for \"app\"", kFind},
      // `help` is one edit away but never suggested.
      {{"hel"}, "unknown command \"hel\" for \"app\"", kFind},
      {{"-o", "json", "x\ty", "--bogus"}, "unknown command \"x\\ty\" for \"app\"", kFind},
      {{"--verbose", "false"}, "unknown command \"false\" for \"app\"", kFind},
      // A group has no action: a word after it that names none of its commands is a typo.
      {{"repo", "lst", "a"},
       "unknown command \"lst\" for \"app repo\"\n\nDid you mean this?\n\tlist\n",
       kFind},
      {{"repo", "nothing", "--bogus"}, "unknown command \"nothing\" for \"app repo\"", kFind},
      {{"-v", "remote", "ad"},
       "unknown command \"ad\" for \"app remote\"\n\nDid you mean this?\n\tadd\n",
       kFind},
      {{"completion", "tcsh"},
       "unknown command \"tcsh\" for \"app completion\"\n\nDid you mean this?\n\tbash\n\tzsh\n\tfish\n",
       kFind},
      {{"repo", "--bogus"}, "unknown flag: --bogus", kParse},
      {{"repo", "--bogus=1"}, "unknown flag: --bogus", kParse},
      {{"repo", "list", "-x"}, "unknown shorthand flag: 'x' in -x", kParse},
      {{"repo", "list", "-vxo"}, "unknown shorthand flag: 'x' in -xo", kParse},
      {{"repo", "make", "--title"}, "flag needs an argument: --title", kParse},
      {{"repo", "make", "-ft"}, "flag needs an argument: 't' in -t", kParse},
      {{"-o"}, "flag needs an argument: 'o' in -o", kParse},
      {{"repo", "make", "-t", "x", "--size", "1.5"},
       "invalid argument \"1.5\" for \"--size\" flag: strconv.ParseInt: parsing \"1.5\": invalid syntax",
       kParse},
      {{"repo", "make", "-t", "x", "--size=9223372036854775808"},
       "invalid argument \"9223372036854775808\" for \"--size\" flag: strconv.ParseInt: parsing "
       "\"9223372036854775808\": value out of range",
       kParse},
      {{"--verbose=maybe"},
       "invalid argument \"maybe\" for \"-v, --verbose\" flag: strconv.ParseBool: parsing \"maybe\": invalid "
       "syntax",
       kParse},
      {{"repo", "make", "-f=no"},
       "invalid argument \"no\" for \"-f, --force\" flag: strconv.ParseBool: parsing \"no\": invalid syntax",
       kParse},
      {{"---x"}, "bad flag syntax: ---x", kParse},
      {{"repo", "--=x"}, "bad flag syntax: --=x", kParse},
      {{"repo", "--version"}, "unknown flag: --version", kParse},
      {{"repo", "list", "--version"}, "unknown flag: --version", kParse},
      // Help is shown only when every option parses.
      {{"repo", "list", "--help", "--bogus"}, "unknown flag: --bogus", kParse},
      {{"repo", "show"}, "accepts 1 arg(s), received 0", kCheck},
      {{"repo", "show", "a", "b"}, "accepts 1 arg(s), received 2", kCheck},
      {{"repo", "move"}, "accepts between 1 and 2 arg(s), received 0", kCheck},
      {{"repo", "move", "a", "b", "c"}, "accepts between 1 and 2 arg(s), received 3", kCheck},
      {{"repo", "make"}, "required flag(s) \"title\" not set", kCheck},
      {{"repo", "make", "--size", "3"}, "required flag(s) \"title\" not set", kCheck},
      {{"completion", "bash", "extra"}, "unknown command \"extra\" for \"app completion bash\"", kCheck},
      {{"completion", "fish", "--no-descriptions", "a", "b"},
       "unknown command \"a\" for \"app completion fish\"",
       kCheck},
  };
  for (const Fails& c : cases) {
    Tree tree;
    Outcome o = run(tree, c.args);
    // An assertion that ends the test, because the lines below dereference `failed`.
    ASSERT_TRUE(o.failed.failed()) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o.failed->message(), c.message) << ::testing::PrintToString(c.args);
    // In this table code 2 goes with parse failures alone; the other two stages leave it at 0.
    EXPECT_EQ(o.failed->code(), c.stage == kParse ? 2 : 0) << ::testing::PrintToString(c.args);
    EXPECT_EQ(tree.hookCalls, c.stage == kParse ? 1 : 0);
    // With the hook count above, this tells the stages apart: finding calls neither hook, parsing
    // calls only the flag-error hook, and checking calls only `beforeRun`.
    EXPECT_EQ(tree.beforeRuns, c.stage == kCheck ? 1 : 0) << ::testing::PrintToString(c.args);
    EXPECT_EQ(tree.ran, "") << ::testing::PrintToString(c.args);
    EXPECT_EQ(o.out, "") << ::testing::PrintToString(c.args);
    EXPECT_EQ(o.err, "") << ::testing::PrintToString(c.args);
  }
}

TEST(Execute, AppliesTheArgumentRuleBeforeTheRequiredOptions) {
  Tree tree;
  tree.repoMake.args = exactArgs(0);
  // The line breaks both rules at once, with one argument too many and no `--title`, so the
  // message shows which check comes first.
  Outcome o = run(tree, {"repo", "make", "x"});
  ASSERT_TRUE(o.failed.failed());
  EXPECT_EQ(o.failed->message(), "accepts 0 arg(s), received 1");
}

TEST(Execute, TheNearestFlagErrorHookApplies) {
  Tree tree;
  // Set on the group, but called with the command whose options failed: the path in the message is
  // that of `list`, not of `repo`.
  tree.repo.flagError = [](Command& cmd, Error err) { return Error(cmd.path() + ": " + err.message()); };
  Outcome o = run(tree, {"repo", "list", "--bogus"});
  ASSERT_TRUE(o.failed.failed());
  EXPECT_EQ(o.failed->message(), "app repo list: unknown flag: --bogus");
  // The nearer hook replaces the root's; they are not chained.
  EXPECT_EQ(tree.hookCalls, 0);

  // With no hook left on the path, the parse error comes back unchanged.
  tree.root.flagError = nullptr;
  o = run(tree, {"--bogus"});
  ASSERT_TRUE(o.failed.failed());
  EXPECT_EQ(o.failed->message(), "unknown flag: --bogus");
}

TEST(Execute, BuiltinsAreAddedForEachRunOnly) {
  Tree tree;
  ASSERT_FALSE(run(tree, {"completion", "bash"}).failed.failed());
  ASSERT_FALSE(run(tree, {"help"}).failed.failed());
  // Both runs needed a built-in command, so one left behind would make a third child. The pointers
  // below check that the tree's own commands also kept their order.
  EXPECT_EQ(tree.root.children.size(), 2u);
  EXPECT_EQ(tree.root.children[0], &tree.repo);
  EXPECT_EQ(tree.root.children[1], &tree.remote);
}

}  // namespace
}  // namespace tarn::cli::testing
