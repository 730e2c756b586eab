// Aliases: words of the user's that stand for command lines, kept in the user's
// configuration file, expanded where they stand as the first command word.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace tarn::testing {
namespace {

using Strings = std::vector<std::string>;

// Runs tarn with a home, a plugin folder and a working folder made for the test, so aliases set by
// one test cannot reach another or touch the real user's configuration.
class Aliases : public ::testing::Test {
 protected:
  void SetUp() override {
    // A plugin that shows the words it was run with, and the base URL.
    std::string echo = bin.path() + "/tarn-echo";
    // Prints each argument followed by "|", then a space and the URL. Given no arguments, printf
    // still applies its format once, so a bare run shows a single "|".
    std::ofstream(echo) << "#!/bin/sh\nprintf '%s|' \"$@\"; echo \" $TARNELLE_API_URL\"\n";
    ::chmod(echo.c_str(), 0755);
  }

  // Takes the options by value and overwrites HOME and PATH, so a test cannot point them
  // elsewhere. The plugin folder leads PATH so that tarn-echo is found, and the system folders
  // supply the shell's tools. A working folder set by the caller is kept.
  RunResult tarn(Strings args, RunOptions options = {}) {
    options.env["HOME"] = home.path();
    options.env["PATH"] = bin.path() + ":/usr/bin:/bin";
    if (options.cwd.empty()) options.cwd = work.path();
    return runTarn(args, options);
  }

  std::string userConfig() const { return home.path() + "/.config/tarn.yaml"; }

  TempDir bin, home, work;
};

TEST_F(Aliases, ExpandWhereTheyStand) {
  struct Case {
    std::string expansion;  // of the alias "a"
    Strings line;
    std::string out;
  };
  // In the first case "a y" becomes "echo x y": the words typed after the alias follow those of
  // its expansion. In the shell cases the alias name arrives as $0, and an --api-url given before
  // the alias reaches the command through TARNELLE_API_URL.
  const Case cases[] = {
      {"echo x", {"a", "y"}, "x|y| http://127.0.0.1:8080\n"},
      // Split as a shell splits words, and nothing expanded.
      {R"(echo "a b" 'c d' e\ f "" "\"q\"" $HOME *)",
       {"a"},
       "a b|c d|e f||\"q\"|$HOME|*| http://127.0.0.1:8080\n"},
      // Global options before the alias are kept, and so are the expansion's own.
      {"echo", {"--api-url", "http://127.0.0.1:1", "a", "z"}, "z| http://127.0.0.1:1\n"},
      {"--api-url http://127.0.0.1:2 echo", {"a"}, "| http://127.0.0.1:2\n"},
      {"alias list",
       {"-o", "json", "a"},
       "[{\"name\":\"a\",\"expansion\":\"alias list\",\"shell\":false}]\n"},
      {"config get", {"a", "aliases.a"}, "config get\n"},
      // The words after a shell alias are its arguments, never shell text.
      {R"(!printf '%s|' "$@"; echo " $0")", {"a", "x;y", "$(id)"}, "x;y|$(id)| a\n"},
      {"!echo \"$TARNELLE_API_URL\"", {"--api-url", "http://127.0.0.1:3", "a"}, "http://127.0.0.1:3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expansion);
    ASSERT_EQ(tarn({"alias", "set", "--", "a", c.expansion}).status, 0);
    expectOut(tarn(c.line), c.out);
  }
}

TEST_F(Aliases, ExpandOnceAndFailPlainly) {
  ASSERT_EQ(tarn({"alias", "set", "inner", "echo"}).status, 0);
  ASSERT_EQ(tarn({"alias", "set", "outer", "inner x"}).status, 0);
  // The outer alias becomes "inner x", and inner is not looked up as an alias again. This single
  // pass also means that an alias naming itself cannot loop.
  expectErr(tarn({"outer"}), 1, "unknown command \"inner\" for \"tarn\"\n");
  // An alias beats a plugin of its name.
  ASSERT_EQ(tarn({"alias", "set", "echo", "config get aliases.echo"}).status, 0);
  // The plugin would have printed its arguments with bars and the URL; the bare expansion shows
  // that the alias ran.
  expectOut(tarn({"echo"}), "config get aliases.echo\n");
  // A file written by hand may hold what `alias set` refuses.
  std::ofstream(userConfig()) << "aliases:\n  bad: \"echo 'x\"\n  num: 3\n";
  // Opening the file for writing emptied it, so the aliases set earlier in this test are gone. The
  // broken quote is reported when the alias is used, together with the file to mend.
  expectErr(tarn({"bad"}), 1,
            "alias bad: unterminated single quote in its expansion, in " + userConfig() + "\n");
  // YAML reads 3 as an integer, so the entry is dropped with a warning and the word then fails
  // like any unknown command.
  expectErr(tarn({"num"}), 1,
            "warning: aliases.num in " + userConfig() +
                " is not a text; ignored\n"
                "unknown command \"num\" for \"tarn\"\n");
  ASSERT_EQ(tarn({"alias", "set", "s", "!true"}).status, 0);
  // A shell alias starts separate commands, which would not see this option, so the run is refused
  // with status 2 rather than silently ignoring the file named.
  expectErr(
      tarn({"--config", "x.yaml", "s"}), 2,
      "alias s runs through the shell, where --config cannot reach the commands it runs; write it in the "
      "expansion\n");
}

TEST_F(Aliases, SetRefusesWhatCouldNotWork) {
  struct Case {
    Strings args;
    std::string err;
  };
  // The names cover a listed command, the built-in help and completion, and spellings outside the
  // allowed set. "-x" needs the "--" before it to arrive as a name and not as an option. The
  // expansions fail for open quotes, a dangling backslash, or nothing left to run once blanks and
  // the "!" are taken away.
  const Case cases[] = {
      {{"workspace", "x"},
       "alias set: \"workspace\" is a command of tarn, which an alias cannot stand for\n"},
      {{"help", "x"}, "alias set: \"help\" is a command of tarn, which an alias cannot stand for\n"},
      {{"completion", "x"},
       "alias set: \"completion\" is a command of tarn, which an alias cannot stand for\n"},
      {{"WS", "x"},
       "alias set: \"WS\" is no alias name: use lower-case letters, digits, '-' and '_', not beginning with "
       "'-' "
       "or '_'\n"},
      {{"a.b", "x"},
       "alias set: \"a.b\" is no alias name: use lower-case letters, digits, '-' and '_', not beginning with "
       "'-' "
       "or '_'\n"},
      {{"--", "-x", "x"},
       "alias set: \"-x\" is no alias name: use lower-case letters, digits, '-' and '_', not beginning with "
       "'-' "
       "or '_'\n"},
      {{"a", "echo 'x"}, "alias set: unterminated single quote\n"},
      {{"a", "echo \"x"}, "alias set: unterminated double quote\n"},
      {{"a", "echo x\\"}, "alias set: a backslash ends it\n"},
      {{"a", " "}, "alias set: the expansion is empty\n"},
      {{"a", "! "}, "alias set: the shell command is empty\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Strings args{"alias", "set"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expectErr(tarn(args), 1, c.err);
  }
  // A refused set must not leave even an empty configuration file behind.
  EXPECT_FALSE(std::filesystem::exists(userConfig()));
}

TEST_F(Aliases, AreKeptInTheUsersFileAndListed) {
  std::filesystem::create_directories(home.path() + "/.config");
  // The existing setting must survive the edits below. It also makes JSON the default output,
  // which is why the table listings ask for their format explicitly.
  std::ofstream(userConfig()) << "output: json\n";
  ::chmod(userConfig().c_str(), 0640);
  expectOut(tarn({"alias", "set", "ws", "workspace list"}),
            "Set alias ws=\"workspace list\" in " + userConfig() + "\n");
  expectOut(tarn({"alias", "set", "count", "!tarn workspace list | wc -l"}),
            "Set alias count=\"!tarn workspace list | wc -l\" in " + userConfig() + "\n");
  // The rewritten file has its keys in order at both levels. The shell alias is quoted because a
  // leading "!" would start a YAML tag.
  EXPECT_EQ(fileText(userConfig()),
            "aliases:\n    count: '!tarn workspace list | wc -l'\n    ws: workspace list\noutput: json\n");
  struct stat st {};
  ASSERT_EQ(::stat(userConfig().c_str(), &st), 0);
  // Rewriting the file must keep the mode it had, neither widening nor narrowing who can read it.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  expectOut(tarn({"alias", "list", "-o", "table"}),
            "NAME   RUNS               EXPANSION\n"
            "count  through the shell  !tarn workspace list | wc -l\n"
            "ws     as a tarn command  workspace list\n");
  expectOut(tarn({"alias", "list"}),
            "[{\"name\":\"count\",\"expansion\":\"!tarn workspace list | wc -l\",\"shell\":true},"
            "{\"name\":\"ws\",\"expansion\":\"workspace list\",\"shell\":false}]\n");
  expectOut(tarn({"alias", "delete", "ws"}), "Deleted alias ws from " + userConfig() + "\n");
  expectErr(tarn({"alias", "delete", "ws"}), 1, "alias delete: no alias \"ws\" in " + userConfig() + "\n");
  expectOut(tarn({"alias", "delete", "count"}), "Deleted alias count from " + userConfig() + "\n");
  // Deleting the last alias removes the "aliases" key too, instead of leaving an empty mapping.
  EXPECT_EQ(fileText(userConfig()), "output: json\n");
  expectOut(tarn({"alias", "list", "-o", "table"}),
            "No aliases set. Add one with `tarn alias set <name> '<expansion>'`.\n");
}

TEST_F(Aliases, ComeFromTheUsersFileAlone) {
  // A file of the working folder is anyone's: its aliases never run.
  std::ofstream(work.path() + "/tarn.yaml") << "aliases:\n  ws: '!touch owned'\n";
  ::chmod((work.path() + "/tarn.yaml").c_str(), 0600);
  expectErr(tarn({"ws"}), 1, "unknown command \"ws\" for \"tarn\"\n");
  // Had the alias run, its touch command would have left this file in the working folder.
  EXPECT_FALSE(std::filesystem::exists(work.path() + "/owned"));
  // Setting an alias goes to the file under the home folder even when the working folder has a
  // configuration of its own, which must stay unchanged.
  expectOut(tarn({"alias", "set", "ws", "echo"}), "Set alias ws=\"echo\" in " + userConfig() + "\n");
  EXPECT_EQ(fileText(work.path() + "/tarn.yaml"), "aliases:\n  ws: '!touch owned'\n");
}

TEST_F(Aliases, CompleteTheirNamesAndTheirExpansionsWords) {
  ASSERT_EQ(tarn({"alias", "set", "wl", "workspace list"}).status, 0);
  ASSERT_EQ(tarn({"alias", "set", "grp", "workspace"}).status, 0);
  // Commands and aliases are offered together when they match the prefix. A tab separates the word
  // from its description, and an alias is described by its expansion.
  expectOut(tarn({"__complete", "w"}),
            "workspace\tManage Tarnelle AI workspaces\nwl\talias for workspace list\n:nofiles\n");
  // Here grp is expanded first, so "l" is completed among the subcommands of workspace.
  expectOut(tarn({"__complete", "grp", "l"}), "list\tList all workspaces\n:nofiles\n");
  // The delete command completes the names of existing aliases, with the expansion as the
  // description.
  expectOut(tarn({"__complete", "alias", "delete", ""}), "grp\tworkspace\nwl\tworkspace list\n:nofiles\n");
}

}  // namespace
}  // namespace tarn::testing
