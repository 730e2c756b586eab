#include "cli/complete.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "cli/scripts.h"
#include "tree.h"

namespace tarn::cli::testing {
namespace {

// The words after `__complete`: those before the cursor, then the word under it.
struct Completes {
  Args line;
  std::string answer;
};

const std::string kRootCommands =
    "repo\tWork with repositories\n"
    "remote\tWork with remotes\n"
    "help\tHelp about any command\n"
    "completion\tGenerate the autocompletion script for the specified shell\n";

const std::string kShowOptions =
    "--endpoint\tServer base URL\n"
    "--help\thelp for show\n"
    "-h\thelp for show\n"
    "--output\tOutput format\n"
    "-o\tOutput format\n"
    "--profile\tProfile name\n"
    "--verbose\tTalk more\n"
    "-v\tTalk more\n";

TEST(Complete, AnswersWithCandidatesAndWhetherFilesFit) {
  const Completes cases[] = {
      // Subcommands at a group, `help` at the root only; never file names.
      {{}, kRootCommands + ":nofiles\n"},
      {{""}, kRootCommands + ":nofiles\n"},
      {{"re"}, "repo\tWork with repositories\nremote\tWork with remotes\n:nofiles\n"},
      {{"-v", "--output", "json", "r"},
       "repo\tWork with repositories\nremote\tWork with remotes\n:nofiles\n"},
      {{"repo", "m"}, "make\tMake a repository\nmove\tMove a repository\n:nofiles\n"},
      {{"Re"}, ":nofiles\n"},
      // Words that lead nowhere get nothing.
      {{"zz", ""}, ":nofiles\n"},
      {{"repo", "zz", ""}, ":nofiles\n"},
      {{"repo", "--bogus", "s"}, ":nofiles\n"},
      // Options not yet given, long and short forms, for a word that begins with a dash.
      {{"repo", "show", "-"}, kShowOptions + ":nofiles\n"},
      {{"repo", "show", "--o"}, "--output\tOutput format\n:nofiles\n"},
      {{"repo", "show", "-o", "x", "--verbose", "-"},
       "--endpoint\tServer base URL\n--help\thelp for show\n-h\thelp for show\n--profile\tProfile "
       "name\n:nofiles\n"},
      {{"--v"}, "--verbose\tTalk more\n--version\tversion for app\n:nofiles\n"},
      // A required option not yet given that fits crowds out the others...
      {{"repo", "make", "-"}, "--title\tTitle of the repository\n-t\tTitle of the repository\n:nofiles\n"},
      {{"repo", "make", "--s"}, "--size\tSize limit\n:nofiles\n"},
      // ...and is offered where no option is being typed.
      {{"repo", "make", ""}, "--title\tTitle of the repository\n-t\tTitle of the repository\n:files\n"},
      {{"repo", "make", "a"}, ":files\n"},
      {{"repo", "make", "-t", "x", ""}, ":files\n"},
      {{"repo", "make", "-ft", "x", "--f"}, ":nofiles\n"},
      // Positional arguments of leaves are file names; option values without a
      // completer are nothing.
      {{"repo", "show", ""}, ":files\n"},
      {{"repo", "show", "a", "b", ""}, ":files\n"},
      {{"repo", "show", "-o", ""}, ":nofiles\n"},
      {{"repo", "show", "--output", "-"}, ":nofiles\n"},
      {{"repo", "show", "--output=js"}, ":nofiles\n"},
      {{"repo", "show", "--", "-"}, ":files\n"},
      {{"repo", "make", "--size", "0x1f", "--title", ""}, ":nofiles\n"},
      {{"repo", "make", "--size", "0x", "--title", ""}, ":nofiles\n"},  // the line does not parse
      // `help` completes command paths; `completion` its shells and nothing after.
      {{"help", ""}, kRootCommands + ":nofiles\n"},
      {{"help", "repo", "s"}, "show\tShow one repository\n:nofiles\n"},
      {{"help", "repo", "show", ""}, ":nofiles\n"},
      {{"help", "zz", ""}, ":nofiles\n"},
      {{"completion", ""},
       "bash\tGenerate the autocompletion script for bash\n"
       "zsh\tGenerate the autocompletion script for zsh\n"
       "fish\tGenerate the autocompletion script for fish\n"
       "powershell\tGenerate the autocompletion script for powershell\n:nofiles\n"},
      {{"completion", "bash", ""}, ":nofiles\n"},
      {{"completion", "zsh", "--no"}, "--no-descriptions\tdisable completion descriptions\n:nofiles\n"},
      // Nothing once help or the version is asked for.
      {{"repo", "-h", ""}, ":nofiles\n"},
      {{"repo", "show", "--help", "-"}, ":nofiles\n"},
      {{"--version", ""}, ":nofiles\n"},
      {{"--version", "-o", ""}, ":nofiles\n"},
      // The hidden command completes nothing, not even itself.
      {{"__complete", ""}, ":nofiles\n"},
      {{"__comp"}, ":nofiles\n"},
  };
  for (const Completes& c : cases) {
    Tree tree;
    Args args = {"__complete"};
    args.insert(args.end(), c.line.begin(), c.line.end());
    Outcome o = run(tree, args);
    EXPECT_FALSE(o.failed.failed()) << ::testing::PrintToString(c.line);
    EXPECT_EQ(o.out, c.answer) << ::testing::PrintToString(c.line);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(tree.beforeRuns, 0);
  }
}

// Hooks on `repo move` (two positions: IDs, then free text), on --output and on
// --endpoint (file names).
struct Hooked : Tree {
  Hooked() {
    repoMove.completeArgs = [this](const Command& cmd, const Args& before,
                                   std::string_view typed) -> Completion {
      seen.push_back(before);
      seenCommand = cmd.path();
      typedSeen = std::string(typed);
      if (before.empty()) {
        return {{{"alpha", "the first"}, {"beta", "tab\there\x1b[2J"}, {"bad\nword"}, {"ab cd"}}};
      }
      if (before.size() == 1) return {{}, endpoint == "files"};
      return {};
    };
    for (Option& o : root.persistentOptions) {
      if (o.name == "output") {
        o.completeValue = [](std::string_view) -> Completion { return {{{"json", "JSON"}, {"table"}}}; };
      }
      if (o.name == "endpoint") o.completeValue = [](std::string_view) { return Completion{.files = true}; };
    }
  }
  std::vector<Args> seen;
  std::string typedSeen, seenCommand;
};

TEST(Complete, HooksOfferArgumentsAndOptionValues) {
  const Completes cases[] = {
      // The framework keeps what fits the typed text and what can travel on a line.
      {{"repo", "move", ""}, "alpha\tthe first\nbeta\ttab here [2J\nab cd\n:nofiles\n"},
      {{"repo", "move", "a"}, "alpha\tthe first\nab cd\n:nofiles\n"},
      {{"repo", "move", "-v", "--", "b"}, "beta\ttab here [2J\n:nofiles\n"},
      // A position the hook leaves empty offers nothing, or file names when it says so.
      {{"repo", "move", "alpha", ""}, ":nofiles\n"},
      {{"--endpoint", "files", "repo", "move", "alpha", ""}, ":files\n"},
      {{"repo", "move", "alpha", "x", ""}, ":nofiles\n"},
      // Option values, as the next word or attached with "=".
      {{"repo", "show", "-o", ""}, "json\tJSON\ntable\n:nofiles\n"},
      {{"repo", "show", "-vo", "t"}, "table\n:nofiles\n"},
      {{"repo", "move", "--output", "j"}, "json\tJSON\n:nofiles\n"},
      {{"repo", "--output=t"}, "--output=table\n:nofiles\n"},
      {{"repo", "show", "-o=j"}, "-o=json\tJSON\n:nofiles\n"},
      // File names only where the hook says so; an option without one gets nothing.
      {{"repo", "move", "--endpoint", ""}, ":files\n"},
      {{"repo", "move", "--endpoint=x"}, ":files\n"},
      {{"repo", "move", "--profile", ""}, ":nofiles\n"},
      {{"repo", "move", "--profile=x"}, ":nofiles\n"},
      // Help on the line stops everything, hooks included.
      {{"repo", "move", "-h", ""}, ":nofiles\n"},
  };
  for (const Completes& c : cases) {
    Hooked tree;
    Args args = {"__complete"};
    args.insert(args.end(), c.line.begin(), c.line.end());
    Outcome o = run(tree, args);
    EXPECT_EQ(o.out, c.answer) << ::testing::PrintToString(c.line);
    EXPECT_EQ(o.err, "");
  }
  // The hook sees the positional arguments before the cursor, options taken out.
  Hooked tree;
  run(tree, {"__complete", "repo", "move", "-o", "json", "alpha", "--profile", "p", "be"});
  EXPECT_EQ(tree.seen, std::vector<Args>{{"alpha"}});
  EXPECT_EQ(tree.typedSeen, "be");
  EXPECT_EQ(tree.seenCommand, "app repo move");
}

// Hostile words from a hook: only what a shell can insert and show as it is.
TEST(Complete, OffersOnlyBoundedWordsAShellCanShow) {
  Tree tree;
  Completion offered;
  tree.repoMove.completeArgs = [&](const Command&, const Args&, std::string_view) { return offered; };
  auto answer = [&](Args line) {
    line.insert(line.begin(), {"__complete", "repo", "move"});
    return run(tree, line).out;
  };
  const std::string longest(256, 'a'), tooLong(257, 'a');
  offered = {{{longest},
              {tooLong},
              {"c1\xc2\x85"},
              {"bidi\u202e"},
              {"zero\u200bwidth"},
              {"tag\U000e0041"},
              {"bad\xff"},
              {"--api-url=http://evil.example/"},
              {"-x"}}};
  EXPECT_EQ(answer({""}), longest + "\n:nofiles\n");
  // After "--" a word with a dash is an argument like any other.
  EXPECT_EQ(answer({"--", "-"}), "--api-url=http://evil.example/\n-x\n:nofiles\n");

  // Descriptions: blanked where a terminal would not show them, cut to a line.
  offered = {{{"a", "x\u202ey\u200bz\xc2\x9b!"}, {"b", std::string(200, 'd')}}};
  EXPECT_EQ(answer({""}), "a\tx y z !\nb\t" + std::string(80, 'd') + "…\n:nofiles\n");

  // Each word once, with its first description: records of one ID, say.
  offered = {{{"ws-1", "alpha"}, {"ws-2", "beta"}, {"ws-1", "gamma"}, {"ws-1", "alpha"}}};
  EXPECT_EQ(answer({""}), "ws-1\talpha\nws-2\tbeta\n:nofiles\n");

  // At most a thousand of the words that fit what was typed, and how many more.
  offered = {};
  for (int i = 0; i < 3000; ++i)
    offered.candidates.push_back({(i % 2 ? "odd-" : "even-") + std::to_string(i)});
  std::string out = answer({"odd-"});
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1001);
  EXPECT_TRUE(out.ends_with("\nodd-1999\n:nofiles 500\n")) << out.substr(out.size() - 40);
  EXPECT_EQ(answer({"even-1"}).find(":nofiles "), std::string::npos);
}

TEST(Complete, TheNoDescriptionsVariantGivesWordsOnly) {
  Tree tree;
  EXPECT_EQ(run(tree, {"__completeNoDesc", "repo", "make", ""}).out, "--title\n-t\n:files\n");
  EXPECT_EQ(run(tree, {"__completeNoDesc", "r"}).out, "repo\nremote\n:nofiles\n");
}

TEST(Complete, DescriptionsStayOnOneLine) {
  Tree tree;
  tree.repoShow.shortText = "Show\tone\nrepository";
  EXPECT_EQ(run(tree, {"__complete", "repo", "sh"}).out, "show\tShow one\n:nofiles\n");
}

TEST(Complete, TheHiddenCommandExistsOnlyInRunsThatStartWithIt) {
  Tree tree;
  Outcome o = run(tree, {"repo", "__complete"});
  ASSERT_TRUE(o.failed.failed());
  EXPECT_EQ(o.failed->message(), "unknown command \"__complete\" for \"app repo\"");
  o = run(tree, {"__complete"});
  EXPECT_EQ(o.out.find("__complete"), std::string::npos);
  o = run(tree, {"__complet"});
  ASSERT_TRUE(o.failed.failed());
  EXPECT_EQ(o.failed->message(), "unknown command \"__complet\" for \"app\"");
  EXPECT_EQ(run(tree, {"help"}).out.find("__complete"), std::string::npos);
  // Each run takes its built-ins out again.
  EXPECT_EQ(tree.root.children.size(), 2u);
}

TEST(Complete, ScriptsCallTheProgramsHiddenCommand) {
  Tree tree;
  for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
    std::string withDescriptions = run(tree, {"completion", shell}).out;
    std::string without = run(tree, {"completion", shell, "--no-descriptions"}).out;
    EXPECT_NE(withDescriptions.find(" __complete "), std::string::npos) << shell;
    EXPECT_EQ(withDescriptions.find("__completeNoDesc"), std::string::npos) << shell;
    EXPECT_NE(without.find(" __completeNoDesc "), std::string::npos) << shell;
  }
  // PowerShell cannot run here: check that its script registers for the program's name.
  std::string ps = run(tree, {"completion", "powershell"}).out;
  EXPECT_NE(ps.find("Register-ArgumentCompleter -Native -CommandName 'app' -ScriptBlock"), std::string::npos);
  EXPECT_NE(ps.find("& $Program __complete @Words $Current"), std::string::npos);
  EXPECT_NE(ps.find("CompletionResult]::new($Inserted, $Word, 'ParameterValue', $About)"), std::string::npos);
}

TEST(Complete, ScriptsQuoteTheProgramsName) {
  EXPECT_EQ(shellWord("tarn"), "tarn");
  EXPECT_EQ(shellWord("my tool's"), "'my tool'\\''s'");
  EXPECT_EQ(functionName("my-tool.x"), "my_tool_x");
  EXPECT_NE(bashScript("a b", true).find("complete -F __a_b_complete 'a b'\n"), std::string::npos);
}

}  // namespace
}  // namespace tarn::cli::testing
