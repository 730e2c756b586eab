// Plugins: tarn-<word> executables on PATH run as the command <word> when tarn
// has none of that name, in the run's settings, and complete their own words.

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace tarn::testing {
namespace {

// Prints its arguments, each followed by "|", then the settings it was given.
const std::string kEcho =
    "#!/bin/sh\n"
    "printf '%s|' \"$@\"; echo\n"
    "echo \"url=$TARNELLE_API_URL context=${TARN_CONTEXT-unset} output=$TARN_OUTPUT "
    "token=${TARNELLE_TOKEN-unset}\"\n"
    "exit 7\n";

// Gives each test two empty plugin folders and a home of its own. A test places scripts with
// put(), may write a configuration with userConfig(), and then calls tarn(), which points PATH and
// HOME at them.
class Plugins : public ::testing::Test {
 protected:
  // An executable (or, with `mode`, another) file `name` in folder `n` of `bins`.
  std::string put(size_t n, const std::string& name, const std::string& text, mode_t mode = 0755) {
    std::string path = bins[n].path() + "/" + name;
    // The unnamed stream closes at the end of this statement, so the whole text is in the file
    // before a run can start it. A file made this way has no execute permission, and one that is
    // overwritten keeps its old mode, hence the chmod that follows.
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
    // Returned because listings and warnings quote the full path.
    return path;
  }

  // Takes the options by value, so the changes stay out of the caller's copy. A PATH given by the
  // caller is kept; otherwise bins[0] is searched before bins[1], and the system folders come last
  // so that scripts find tools such as sleep.
  RunResult tarn(std::vector<std::string> args, RunOptions options = {}) {
    if (!options.env.count("PATH"))
      options.env["PATH"] = bins[0].path() + ":" + bins[1].path() + ":/usr/bin:/bin";
    // Set on each run, replacing any HOME the caller passed, so that the file from userConfig() is
    // the one read.
    options.env["HOME"] = home.path();
    return runTarn(args, options);
  }

  // Replaces the whole file, so settings from an earlier call do not linger. The folder may
  // already exist, which lets a loop call this once per case.
  void userConfig(const std::string& text) {
    std::filesystem::create_directories(home.path() + "/.config");
    std::ofstream(home.path() + "/.config/tarn.yaml") << text;
    ::chmod((home.path() + "/.config/tarn.yaml").c_str(), 0600);
  }

  TempDir bins[2];
  TempDir home;
};

const std::string kUnknown = "unknown command \"hello\" for \"tarn\"\n";
// What kEcho prints on its second line when nothing is configured. "unset" means the variable is
// missing from the plugin's environment; one that was set but empty would print nothing after the
// equals sign. URL and output are passed even when only the defaults apply.
const std::string kDefaults = "url=http://127.0.0.1:8080 context=unset output=table token=unset\n";

// kEcho exits with 7, a status that shows the plugin's own result became that of the run.
TEST_F(Plugins, RunWhenTheWordNamesNoCommand) {
  struct Case {
    std::string name;
    std::vector<std::pair<size_t, mode_t>> hellos;  // tarn-hello in these folders, with these modes
    std::string path;                               // PATH, when not both folders
    int status;
    std::string out;
    std::string err;
  };
  // "a|b c|" shows that the arguments arrive separately, with the space inside the second intact.
  // A file that is not executable does not end the search: with modes 0644 and 0755 in the two
  // folders, the second one runs.
  const Case cases[] = {
      {"present", {{0, 0755}}, "", 7, "a|b c|\n" + kDefaults, ""},
      {"absent", {}, "", 1, "", kUnknown},
      {"not executable", {{0, 0644}}, "", 1, "", kUnknown},
      {"not executable, then executable", {{0, 0644}, {1, 0755}}, "", 7, "a|b c|\n" + kDefaults, ""},
      // A relative folder would run whatever the working folder holds.
      {"in a relative folder only", {{0, 0755}}, "relative:/usr/bin:/bin", 1, "", kUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share the two folders, so the plugin of the case before must go first. Removing a
    // file that is not there is no error.
    for (TempDir& bin : bins) std::filesystem::remove(bin.path() + "/tarn-hello");
    for (auto [folder, mode] : c.hellos) put(folder, "tarn-hello", kEcho, mode);
    RunOptions options;
    // The copy under relative/ keeps its execute permission, and bins[0] itself is not on this
    // PATH, so the relative folder is the only reason for the refusal. The copy throws if its
    // target exists, so a second case with a path has to clear it first.
    if (!c.path.empty()) {
      options.env["PATH"] = c.path;
      options.cwd = bins[0].path();
      std::filesystem::create_directory(bins[0].path() + "/relative");
      std::filesystem::copy(bins[0].path() + "/tarn-hello", bins[0].path() + "/relative/tarn-hello");
    }
    RunResult r = tarn({"hello", "a", "b c"}, options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(Plugins, BuiltInCommandsWinAndUnknownWordsFailAsBefore) {
  put(0, "tarn-config", kEcho);
  // Its script would exit with 0, so the expected status 1 also shows that it did not run. A file
  // of that name without execute permission does not suppress the suggestion either.
  put(0, "tarn-workspac", "#!/bin/sh\nexit 0\n", 0644);
  // The value comes from the OUTPUT variable of this run. Had tarn-config been started instead,
  // kEcho would have printed its arguments and exited with 7.
  RunResult builtIn = tarn({"config", "get", "output"}, {.env = {{"OUTPUT", "yaml"}}});
  expectOut(builtIn, "yaml\n");
  expectErr(tarn({"workspac"}), 1,
            "unknown command \"workspac\" for \"tarn\"\n\nDid you mean this?\n\tworkspace\n\n");
  // Help or the version before the word: no plugin runs.
  put(0, "tarn-hello", kEcho);
  // The plugin is present and executable, yet the answer is the one for a word that names nothing.
  expectErr(tarn({"--help", "hello"}), 1, kUnknown);
}

// URL, context and output reach the plugin in each case. The token does so only if
// plugins.pass_token is true and tarn itself would send it to that URL.
TEST_F(Plugins, GetTheRunsSettingsAndTheTokenOnlyWhenAllowed) {
  const std::string plugin = put(0, "tarn-hello", kEcho);
  struct Case {
    std::string name;
    std::string config;
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    std::string settings;
    std::string err = "";
  };
  const Case cases[] = {
      {"global options before the word",
       "",
       {"-o", "json", "--api-url", "http://127.0.0.1:9"},
       {},
       "url=http://127.0.0.1:9 context=unset output=json token=unset\n"},
      {"a context",
       "contexts:\n  dev:\n    api_url: https://dev.example\n    token: dev-token\n",
       {"--context", "dev"},
       {},
       "url=https://dev.example context=dev output=table token=unset\n"},
      {"a token not allowed", "token: file-token\n", {}, {}, kDefaults},
      {"the user's own variable, not allowed", "", {}, {{"TARNELLE_TOKEN", "env-token"}}, kDefaults},
      {"allowed",
       "token: file-token\nplugins:\n  pass_token: true\n",
       {},
       {},
       "url=http://127.0.0.1:8080 context=unset output=table token=file-token\n"},
      {"allowed, from the variable",
       "plugins:\n  pass_token: true\n",
       {},
       {{"TARNELLE_TOKEN", "env-token"}},
       "url=http://127.0.0.1:8080 context=unset output=table token=env-token\n"},
      {"allowed, to a context's platform",
       "plugins:\n  pass_token: true\ncontexts:\n  dev:\n    api_url: https://dev.example\n    token: "
       "dev-token\n",
       {"--context", "dev"},
       {},
       "url=https://dev.example context=dev output=table token=dev-token\n"},
      {"allowed, but the token is another platform's",
       "plugins:\n  pass_token: true\ncontexts:\n  dev:\n    api_url: https://dev.example\n    token: "
       "dev-token\n",
       {"--context", "dev", "--api-url", "https://other.example"},
       {},
       "url=https://other.example context=dev output=table token=unset\n",
       "warning: --api-url (https://other.example) overrides context \"dev\" (https://dev.example); its "
       "token is "
       "not sent there\n"},
      {"allowed, but tarn would not send it there",
       "token: file-token\nplugins:\n  pass_token: true\n",
       {"--api-url", "http://platform.example"},
       {},
       "url=http://platform.example context=unset output=table token=unset\n",
       "warning: the token is not passed to " + plugin +
           ": refusing to send the token over plain HTTP to platform.example; use https\n"},
      {"allowed, but the context is unknown",
       "token: file-token\nplugins:\n  pass_token: true\n",
       {"--context", "nope"},
       {},
       "url=http://127.0.0.1:8080 context=nope output=table token=unset\n",
       "warning: the token is not passed to " + plugin +
           ": unknown context \"nope\" (from --context); the configuration file defines no contexts\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    userConfig(c.config);
    std::vector<std::string> args = c.args;
    // Goes last because the options are tarn's own and must stand before the plugin's word; the
    // plugin gets no arguments.
    args.push_back("hello");
    RunResult r = tarn(args, {.env = c.env});
    // The same in each case: withholding the token costs a warning at most, and the plugin still
    // runs.
    EXPECT_EQ(r.status, 7);
    // With no arguments printf still applies its format once, to an empty string, which gives the
    // lone "|".
    EXPECT_EQ(r.out, "|\n" + c.settings);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(Plugins, ReplaceTarnSoSignalsReachThem) {
  // The trap is set before "ready" is printed, so a signal that waits for that word finds the
  // handler in place. The shell runs a trap only between commands, and the short sleep keeps that
  // delay small.
  put(0, "tarn-wait",
      "#!/bin/sh\ntrap 'echo terminated >&2; exit 9' TERM\necho ready >&2\n"
      "while :; do sleep 0.05; done\n");
  RunResult r = tarn({"wait"}, {.signal = SIGTERM, .signalAfter = "ready"});
  // Both the 9 and "terminated" come from the trap. If tarn stayed as a parent process, a signal
  // sent to it alone would not reach the script.
  EXPECT_EQ(r.status, 9);
  EXPECT_EQ(r.err, "ready\nterminated\n");
}

// Each file stands for one outcome: listed, shadowed by a built-in command, by an earlier folder
// or by an alias, or not executable. Rows and warnings start with bins[0], the first folder on
// PATH.
TEST_F(Plugins, ListShowsWhatRunsAndWarnsOfWhatNeverDoes) {
  const std::string first = put(0, "tarn-hello", kEcho);
  const std::string second = put(1, "tarn-hello", kEcho);
  const std::string other = put(1, "tarn-deploy", kEcho);
  const std::string builtIn = put(0, "tarn-config", kEcho);
  const std::string plain = put(1, "tarn-notes", "", 0644);
  const std::string aliased = put(1, "tarn-ws", kEcho);
  userConfig("aliases:\n  ws: workspace list\n");
  // Nothing follows the hyphen, so it names no command; it appears neither in the list nor in a
  // warning.
  put(0, "tarn-", kEcho);
  RunResult r = tarn({"plugin", "list"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "NAME    PATH\nhello   " + first + "\ndeploy  " + other + "\n");
  EXPECT_EQ(r.err, "warning: " + builtIn + " is shadowed by the built-in command config; it never runs\n" +
                       "warning: " + second + " is shadowed by " + first + "; it never runs\n" +
                       "warning: " + plain + " is not executable; it never runs\n" + "warning: " + aliased +
                       " is shadowed by the alias ws; it never runs\n");
  // The same folder twice on PATH counts once: hello is not reported as shadowed by itself, and
  // the warning for config comes a single time.
  expectOut(
      tarn({"plugin", "list", "-o", "json"}, {.env = {{"PATH", bins[0].path() + ":" + bins[0].path()}}}),
      "[{\"name\":\"hello\",\"path\":\"" + first + "\"}]\n",
      "warning: " + builtIn + " is shadowed by the built-in command config; it never runs\n");
  // A folder on PATH that does not exist is passed over without an error.
  expectOut(tarn({"plugin", "list"}, {.env = {{"PATH", "/nonexistent"}}}), "No plugins found on PATH.\n");
}

TEST_F(Plugins, CompleteTheirNamesAndTheirOwnWords) {
  // Answers only when its first argument is __complete. It prints one candidate per line, with an
  // optional description after a tab, and ends with a line that starts with a colon. It offers the
  // same candidates whatever the words are.
  const std::string hello = put(0, "tarn-hello",
                                "#!/bin/sh\n[ \"$1\" = __complete ] || exit 1\nshift\n"
                                "echo \"words: $*\" >&2\n"
                                "printf 'alpha\\tthe first\\nbeta\\n--flag\\n:files\\n'\n");
  put(0, "tarn-config", kEcho);
  // Exits with 0, but its output lacks the closing colon line.
  put(1, "tarn-mute", "#!/bin/sh\necho nonsense\n");
  // Here the form is right and only the exit status rules the answer out.
  put(1, "tarn-fails", "#!/bin/sh\nprintf 'alpha\\n:nofiles\\n'; exit 1\n");
  // Built-in commands and plugins are offered together, and a plugin's path serves as its
  // description.
  expectOut(tarn({"__complete", "he"}),
            "help\tHelp about any command\nhello\tplugin " + hello + "\n:nofiles\n");
  expectOut(tarn({"__complete", "hello", "x", ""}), "alpha\tthe first\nbeta\n--flag\n:files\n");
  // The script does not filter, so it is tarn that keeps only the candidates starting with "a".
  // The closing line is passed on unchanged, and the options before the word do not hide the
  // plugin.
  expectOut(tarn({"__complete", "-o", "json", "hello", "a"}), "alpha\tthe first\n:files\n");
  // The script would fail on any first argument but __complete, so tarn asks it in the usual way
  // and strips the descriptions itself.
  expectOut(tarn({"__completeNoDesc", "hello", ""}), "alpha\nbeta\n--flag\n:files\n");
  // An answer not in tarn's form, or a failed one, offers nothing.
  expectOut(tarn({"__complete", "mute", ""}), ":nofiles\n");
  // The script did print alpha; its absence shows that the whole answer was dropped.
  expectOut(tarn({"__complete", "fails", ""}), ":nofiles\n");
}

}  // namespace
}  // namespace tarn::testing
