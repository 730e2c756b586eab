/*
 * Checks how a command tree becomes roff manual pages, working up from the escaping of plain text
 * to whole pages and then to the folder of files a hidden command writes. The text converter is
 * called by itself, the page builder is given single commands out of a sample tree, and the last
 * tests go through the command line. The leaf page is compared as a whole, while the other pages
 * are searched for fragments that include the neighbouring headings, so the order of sections is
 * pinned as well.
 */
#include "cli/man.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/run.h"
#include "tree.h"

namespace tarn::cli::testing {
namespace {

// roff reads a line that starts with a dot or an apostrophe as a request, so such lines get a
// leading \& that prints nothing: "a.\n.b" keeps the dot after "a" as it is but turns the second
// line into "\&.b". The same holds inside an example block, because .nf stops the filling of
// lines, not the reading of requests. A blank line between two indented lines ends one block and
// opens another, with .PP between them.
TEST(Man, RoffTextEscapesAndLaysOutParagraphsAndExamples) {
  struct Case {
    // The expected roff ends in a newline unless the text is empty, which gives nothing at all.
    std::string text, roff;
  } cases[] = {
      // Requests, escapes and the minus sign.
      {"a.\n.b\n'c", "a.\n.br\n\\&.b\n.br\n\\&'c\n"},
      {"x\\y -f --all \"q\"", "x\\ey \\-f \\-\\-all \\(dqq\\(dq\n"},
      // Non-ASCII by code point; an invalid byte as the replacement character.
      {"app — caf\xc3\xa9 \xff", "app \\[u2014] caf\\[u00E9] \\[uFFFD]\n"},
      // Blank lines (however many, spaces included) make one paragraph break,
      // never a leading or trailing one; trailing white space goes.
      {"\n\none  \n\n \n\ntwo\n\n", "one\n.PP\ntwo\n"},
      // Each line of a paragraph stays a line of its own.
      {"app list \xe2\x80\x94 all\napp get \xe2\x80\x94 one\n.x\n\nnext",
       "app list \\[u2014] all\n.br\napp get \\[u2014] one\n.br\n\\&.x\n.PP\nnext\n"},
      // Indented lines are an example block, kept line by line.
      {"Quick start:\n  app list\n\tapp show 1\nafter",
       "Quick start:\n.RS 4\n.nf\napp list\napp show 1\n.fi\n.RE\nafter\n"},
      {"a\n  b\nc\nd", "a\n.RS 4\n.nf\nb\n.fi\n.RE\nc\n.br\nd\n"},
      {"  .hidden\n\n  next", ".RS 4\n.nf\n\\&.hidden\n.fi\n.RE\n.PP\n.RS 4\n.nf\nnext\n.fi\n.RE\n"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(roffText(c.text), c.roff) << c.text;
}

// The options stand in the order of their long names, so --help falls between --force and --size.
// A flag that takes a value shows its type in italics, and string defaults are quoted. The date
// field of .TH is empty, so the expected text holds on any day.
TEST(Man, LeafPageHasUseOptionsDefaultsAndTheParent) {
  Tree tree;
  ManPage page = manPage(tree.repoMake);
  // The name is the command path joined with plain hyphens; only the page text writes them as \-.
  EXPECT_EQ(page.name, "app-repo-make");
  EXPECT_EQ(
      page.text,
      ".TH \"APP\\-REPO\\-MAKE\" 1 \"\" \"app 1.2.3\" \"User Commands\"\n"
      ".nh\n.ad l\n"
      ".SH NAME\n"
      "app\\-repo\\-make \\- Make a repository\n"
      ".SH SYNOPSIS\n.nf\n\\fBapp repo make\\fR [flags]\n.fi\n"
      ".SH DESCRIPTION\n"
      "Make a repository\n"
      ".SH OPTIONS\n"
      ".TP\n\\fB\\-f\\fR, \\fB\\-\\-force\\fR\nReplace an existing one\n"
      ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nhelp for make\n"
      ".TP\n\\fB\\-\\-size\\fR \\fIint\\fR\nSize limit\n"
      ".TP\n\\fB\\-t\\fR, \\fB\\-\\-title\\fR \\fIstring\\fR\nTitle of the repository\n"
      ".SH GLOBAL OPTIONS\n"
      ".TP\n\\fB\\-\\-endpoint\\fR \\fIstring\\fR\n"
      "Server base URL (default \\(dqhttp://127.0.0.1:9\\(dq)\n"
      ".TP\n\\fB\\-o\\fR, \\fB\\-\\-output\\fR \\fIstring\\fR\nOutput format (default \\(dqtable\\(dq)\n"
      ".TP\n\\fB\\-\\-profile\\fR \\fIstring\\fR\nProfile name\n"
      ".TP\n\\fB\\-v\\fR, \\fB\\-\\-verbose\\fR\nTalk more\n"
      ".SH SEE ALSO\n"
      "\\fBapp\\-repo\\fR(1)\n");
}

// What is dropped is the command's name or its full path, and only when a spaced dash follows. A
// colon does not count, and "repository" merely starts with the same letters as "repo", so both of
// those texts stay whole.
TEST(Man, NameLineLeavesOutTheNameTheShortTextBeginsWith) {
  struct Case {
    std::string shortText, nameLine;
  } cases[] = {
      {"repo \xe2\x80\x94 Work with repositories", "app\\-repo \\- Work with repositories\n"},
      {"app repo - Work with repositories", "app\\-repo \\- Work with repositories\n"},
      {"repo: Work with repositories", "app\\-repo \\- repo: Work with repositories\n"},
      {"repository \xe2\x80\x94 x", "app\\-repo \\- repository \\[u2014] x\n"},
  };
  for (const Case& c : cases) {
    // A new tree for each case, since the short text is overwritten.
    Tree tree;
    tree.repo.shortText = c.shortText;
    ManPage page = manPage(tree.repo);
    EXPECT_NE(page.text.find(".SH NAME\n" + c.nameLine), std::string::npos) << page.text;
  }
}

TEST(Man, RootPageListsCommandsAndTheManualSectionsWhichSubpagesShareOnlyWhenAsked) {
  Tree tree;
  // The trailing true is what puts EXIT STATUS on the subpages too; ENVIRONMENT lacks it and stays
  // on the root page. An empty introduction leaves no line between the heading and the first
  // entry.
  tree.root.manSections = {
      {"ENVIRONMENT", "Read at start-up:", {{"APP_URL", "The server."}}},
      {"EXIT STATUS", "", {{"0", "Success."}}, true},
  };
  std::string root = manPage(tree.root).text;
  EXPECT_NE(root.find(".SH SYNOPSIS\n.nf\n\\fBapp\\fR [command]\n.fi\n"
                      ".SH DESCRIPTION\napp manages repositories.\n.PP\nIt is only a test.\n"
                      ".SH COMMANDS\n"
                      ".TP\n\\fBremote\\fR\nWork with remotes\n"
                      ".TP\n\\fBrepo\\fR\nWork with repositories\n"
                      ".SH OPTIONS\n"),
            std::string::npos)
      << root;
  EXPECT_NE(root.find(".TP\n\\fB\\-\\-version\\fR\nversion for app\n"), std::string::npos);
  EXPECT_EQ(root.find(".SH GLOBAL OPTIONS"), std::string::npos);
  // Only direct subcommands are linked: app-repo-list is missing here and appears on the page of
  // its group.
  EXPECT_NE(root.find(".SH ENVIRONMENT\nRead at start\\-up:\n.TP\n\\fBAPP_URL\\fR\nThe server.\n"
                      ".SH EXIT STATUS\n.TP\n\\fB0\\fR\nSuccess.\n"
                      ".SH SEE ALSO\n\\fBapp\\-remote\\fR(1),\n\\fBapp\\-repo\\fR(1)\n"),
            std::string::npos)
      << root;

  // A group: its use line alone, its subcommands, and links both ways.
  std::string repo = manPage(tree.repo).text;
  EXPECT_NE(repo.find(".SH SYNOPSIS\n.nf\n\\fBapp repo\\fR [command]\n.fi\n"), std::string::npos);
  EXPECT_EQ(repo.find(".SH ENVIRONMENT"), std::string::npos);
  EXPECT_NE(repo.find(".SH EXIT STATUS\n"), std::string::npos);
  // The parent comes first, then the subcommands by name, with a comma after each link but the
  // last.
  EXPECT_NE(repo.find(".SH SEE ALSO\n\\fBapp\\fR(1),\n\\fBapp\\-repo\\-list\\fR(1),\n"
                      "\\fBapp\\-repo\\-make\\fR(1),\n\\fBapp\\-repo\\-move\\fR(1),\n"
                      "\\fBapp\\-repo\\-show\\fR(1)\n"),
            std::string::npos)
      << repo;
}

TEST(Man, HiddenCommandWritesOnePagePerListedCommandIncludingTheBuiltIns) {
  Tree tree;
  tarn::testing::TempDir dir;
  Outcome o = run(tree, {kManCommand, dir.path()});
  ASSERT_FALSE(o.failed.failed()) << o.failed->message();
  EXPECT_EQ(o.out, "");
  // A set, because the order in which a directory is iterated is unspecified.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"app.1", "app-completion.1", "app-completion-bash.1",
                                          "app-completion-fish.1", "app-completion-powershell.1",
                                          "app-completion-zsh.1", "app-help.1", "app-remote.1",
                                          "app-remote-add.1", "app-repo.1", "app-repo-list.1",
                                          "app-repo-make.1", "app-repo-move.1", "app-repo-show.1"}));
  // The built-ins are gone again, and the hidden command is never listed.
  EXPECT_EQ(tree.root.children.size(), 2u);
  EXPECT_EQ(run(tree, {"--help"}).out.find(kManCommand), std::string::npos);
}

TEST(Man, HiddenCommandFailures) {
  Tree tree;
  Outcome o = run(tree, {kManCommand});
  // This has to stop the test on failure, as the next line reads the message of the error.
  ASSERT_TRUE(o.failed.failed());
  EXPECT_EQ(o.failed->message(), "usage: app __man <folder>");
  o = run(tree, {kManCommand, "/nonexistent/folder"});
  ASSERT_TRUE(o.failed.failed());
  // The root page is the one named, so it is the first file the command tries to open.
  EXPECT_EQ(o.failed->message(), "open /nonexistent/folder/app.1: no such file or directory");
}

}  // namespace
}  // namespace tarn::cli::testing
