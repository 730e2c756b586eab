// The `config` commands run as users run them: a temporary HOME, working folder
// and XDG_CONFIG_HOME per test, and the files they write checked byte for byte.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e.h"

namespace tarn::testing {
namespace {

// A test lays out files with put(), runs the command through tarn(), and compares the result with
// expectOut or expectErr, or field by field where only part of the text is fixed. Afterwards it
// reads the files back with slurp() to see what the run left on disk. The two temporary folders
// are the only state the fixture holds, so consecutive calls inside one test build on each other's
// files while separate tests share nothing. A test that needs an option tarn() doesn't offer fills
// in RunOptions itself.
class ConfigCommands : public ::testing::Test {
 protected:
  // The entries of `extraEnv` are assigned after the defaults, so a test can replace HOME as well
  // as add variables. XDG_CONFIG_HOME starts as nullopt, which is not the same as an empty string:
  // the tests pass "" as a case of its own.
  RunResult tarn(std::vector<std::string> args,
                 std::map<std::string, std::optional<std::string>> extraEnv = {}) {
    RunOptions options;
    options.env = {{"HOME", home.path()}, {"XDG_CONFIG_HOME", std::nullopt}};
    for (auto& [k, v] : extraEnv) options.env[k] = v;
    options.cwd = work.path();
    return runTarn(args, options);
  }

  // The path `config set` is expected to use when XDG_CONFIG_HOME is unset, empty or relative.
  // Expected messages are built from this string, so its exact spelling matters, not just the file
  // it leads to.
  std::string userConfig() const { return home.path() + "/.config/tarn.yaml"; }

  // The parent folders are created first because an ofstream doesn't make them. An existing file
  // is truncated, and a symbolic link at `path` is written through, not replaced.
  static void put(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  // A file that cannot be opened reads as an empty string, so comparing with "" doesn't tell a
  // missing file from an empty one. Tests that care about the difference check for existence
  // separately.
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  TempDir home;
  TempDir work;
};

// These are the exact bytes `config init` must write, and `config view` must print them back
// unchanged. Each line is blank or starts with #, so the file holds no setting until the user
// uncomments one; ScaffoldReadsAsNoSettings depends on that.
const std::string kScaffold =
    "# tarn CLI config — https://github.com/tarnelle/tarn\n"
    "#\n"
    "# All values can be overridden by environment variables:\n"
    "#   TARNELLE_API_URL, TARN_OUTPUT, TARN_VERBOSE, etc.\n"
    "\n"
    "# Platform API base URL (env: TARNELLE_API_URL)\n"
    "# api_url: http://127.0.0.1:8080\n"
    "\n"
    "# Output format: table | json | yaml  (env: TARN_OUTPUT)\n"
    "# output: table\n"
    "\n"
    "# Verbose logging: true | false  (env: TARN_VERBOSE)\n"
    "# verbose: false\n";

// The list command prints this in three situations: no file at all, a file that doesn't parse, and
// a --config path that doesn't exist.
const std::string kNoKeys = "No config keys set. Use `tarn config set <key> <value>` or set env vars.\n";

// Variables alone must not produce rows, even one that would override a key if a file had it.
// Surplus words are accepted here, whereas `config get` and `config set` count their arguments.
TEST_F(ConfigCommands, ListWithoutFileIgnoresTheEnvironment) {
  expectOut(tarn({"config", "list"}, {{"TARNELLE_API_URL", "http://x"}, {"API_URL", "y"}}), kNoKeys);
  expectOut(tarn({"config", "list", "extra", "words"}), kNoKeys);
}

// The row set comes from the file, but the value is the effective one: the variable replaces the
// file's api_url while SOURCE still says file. Keys are lower-cased and sorted, a dotted key
// appears as a map under its first part, and the empty map and the null get no row. Columns are as
// wide as their longest cell plus two spaces, so the 23 characters of the server map put SOURCE 25
// characters after VALUE.
TEST_F(ConfigCommands, ListShowsEffectiveValuesAndSources) {
  put(userConfig(),
      "API_URL: http://file\n"
      "server:\n"
      "  Port: 8080\n"
      "  tls: true\n"
      "ratio: 1e6\n"
      "tags: [a, 2, null]\n"
      "dotted.key: v\n"
      "empty: {}\n"
      "none: ~\n");
  expectOut(tarn({"config", "list"}, {{"API_URL", "http://env"}}),
            "KEY      VALUE                    SOURCE\n"
            "api_url  http://env               file\n"
            "dotted   map[key:v]               default\n"
            "ratio    1e+06                    file\n"
            "server   map[port:8080 tls:true]  file\n"
            "tags     [a 2 <nil>]              file\n");
}

TEST_F(ConfigCommands, ListReportsAFailedWrite) {
  put(userConfig(), "a: 1\n");
  // The options are filled in by hand because tarn() has no parameter for closing standard output.
  // A listing that could not be written has to end with status 1, or a script would take lost
  // output for success.
  RunOptions options;
  options.env = {{"HOME", home.path()}};
  options.closeStdout = true;
  RunResult r = runTarn({"config", "list"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "write /dev/stdout: bad file descriptor\n");
}

// The lookup upper-cases the key to find a variable, so Api_Url reads API_URL, and an empty
// variable falls through to the file. Any variable can be read this way, which is why `home`
// answers without being in the file. A section prints an empty line, and 1e6 prints as 1000000
// here although `config list` shows 1e+06.
TEST_F(ConfigCommands, GetLooksUpEnvironmentThenFile) {
  put(userConfig(), "api_url: http://file\nserver:\n  port: 8080\nbig: 1e6\n");
  expectOut(tarn({"config", "get", "API_URL"}), "http://file\n");
  expectOut(tarn({"config", "get", "Api_Url"}, {{"API_URL", "http://env"}}), "http://env\n");
  expectOut(tarn({"config", "get", "api_url"}, {{"API_URL", ""}}), "http://file\n");
  expectOut(tarn({"config", "get", "server.PORT"}), "8080\n");
  expectOut(tarn({"config", "get", "big"}), "1000000\n");
  expectOut(tarn({"config", "get", "server"}), "\n");
  expectOut(tarn({"config", "get", "home"}), home.path() + "\n");
}

// The hint names the variable that was tried, which is the key in capitals with its dot kept:
// Missing.Key becomes MISSING.KEY. For a=b the hint is left out, since the name of an environment
// variable cannot contain an equals sign.
TEST_F(ConfigCommands, GetFailures) {
  expectErr(tarn({"config", "get", "Missing.Key"}), 1,
            "config get: key \"Missing.Key\" not set (check env var MISSING.KEY)\n");
  expectErr(tarn({"config", "get", "a=b"}), 1, "config get: key \"a=b\" not set\n");
  expectErr(tarn({"config", "get"}), 1, "accepts 1 arg(s), received 0\n");
  expectErr(tarn({"config", "get", "a", "b"}), 1, "accepts 1 arg(s), received 2\n");
}

TEST_F(ConfigCommands, SetWritesTheUserConfigFile) {
  // The folder has to exist beforehand, because `config set` reports a missing one as an error and
  // does not create it.
  std::filesystem::create_directories(home.path() + "/.config");
  expectOut(tarn({"config", "set", "API_URL", "http://h:1"}),
            "Set API_URL=\"http://h:1\" in " + userConfig() + "\n");
  expectOut(tarn({"config", "set", "answer", "42"}), "Set answer=\"42\" in " + userConfig() + "\n");
  expectOut(tarn({"config", "set", "server.tls", "a: b"}),
            "Set server.tls=\"a: b\" in " + userConfig() + "\n");
  expectOut(tarn({"config", "set", "note", "say \"hi\"\n"}),
            "Set note=\"say \\\"hi\\\"\\n\" in " + userConfig() + "\n");
  // Values are stored as text, so 42 gets quotes to keep it from reading back as a number, and `a:
  // b` gets them because the colon and space would start a mapping. Text ending in a line break
  // becomes a literal block. Keys come out lower-cased and sorted, and server.tls becomes a nested
  // section, whatever the order of the calls.
  EXPECT_EQ(slurp(userConfig()),
            "answer: \"42\"\n"
            "api_url: http://h:1\n"
            "note: |\n"
            "    say \"hi\"\n"
            "server:\n"
            "    tls: 'a: b'\n");
  expectOut(tarn({"config", "get", "answer"}), "42\n");
  // One of the two line breaks belongs to the stored value and the other is the one `config get`
  // adds after any value.
  expectOut(tarn({"config", "get", "note"}), "say \"hi\"\n\n");
}

// A set rewrites the whole file, so this pins what survives. Numbers and booleans stay unquoted,
// while the comment and the null entry disappear, Port is lower-cased and 1.0 becomes 1. The new
// value is quoted because many YAML readers take a bare yes for a boolean. Keys sort naturally,
// with item9 ahead of item10.
TEST_F(ConfigCommands, SetKeepsOtherSettingsWithTheirKindsAndIgnoresConfigOption) {
  put(userConfig(), "# comment\nPort: 8080\nratio: 1.0\nflag: true\nitem10: b\nitem9: a\nnone: ~\n");
  put(work.path() + "/other.yaml", "other: 1\n");
  struct stat before {};
  ::chmod(userConfig().c_str(), 0600);
  ::stat(userConfig().c_str(), &before);
  RunResult r = tarn({"--config", "other.yaml", "config", "set", "new", "yes"});
  expectOut(r, "Set new=\"yes\" in " + userConfig() + "\n");
  EXPECT_EQ(slurp(userConfig()), "flag: true\nitem9: a\nitem10: b\nnew: \"yes\"\nport: 8080\nratio: 1\n");
  EXPECT_EQ(slurp(work.path() + "/other.yaml"), "other: 1\n");
  struct stat after {};
  ::stat(userConfig().c_str(), &after);
  // The mask 07777 takes in the setuid, setgid and sticky bits besides the permissions, so a
  // rewrite that added one of those would be noticed too.
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(home.path() + "/.config")) {
    left.push_back(e.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"tarn.yaml"}) << "no temporary file stays behind";
}

// Renaming a new file over the link would leave a regular file in its place and the real file
// unchanged. Both checks are needed: the link must still be a link, and its target must hold the
// new key. The message names the link, the path the user knows.
TEST_F(ConfigCommands, SetWritesThroughALinkedConfigFile) {
  TempDir dotfiles;
  put(dotfiles.path() + "/tarn.yaml", "kept: 1\n");
  std::filesystem::create_directories(home.path() + "/.config");
  std::filesystem::create_symlink(dotfiles.path() + "/tarn.yaml", userConfig());
  expectOut(tarn({"config", "set", "added", "x"}), "Set added=\"x\" in " + userConfig() + "\n");
  EXPECT_TRUE(std::filesystem::is_symlink(userConfig()));
  EXPECT_EQ(slurp(dotfiles.path() + "/tarn.yaml"), "added: x\nkept: 1\n");
}

TEST_F(ConfigCommands, SetChoosesTheFolderFromXdgConfigHomeAndHome) {
  TempDir xdg;
  expectOut(tarn({"config", "set", "a", "1"}, {{"XDG_CONFIG_HOME", xdg.path()}}),
            "Set a=\"1\" in " + xdg.path() + "/tarn.yaml\n");
  EXPECT_EQ(slurp(xdg.path() + "/tarn.yaml"), "a: \"1\"\n");

  // A relative value is ignored, as the search ignores it.
  std::filesystem::create_directories(home.path() + "/.config");
  expectOut(tarn({"config", "set", "b", "2"}, {{"XDG_CONFIG_HOME", "relative/dir"}}),
            "Set b=\"2\" in " + userConfig() + "\n");
  EXPECT_EQ(slurp(userConfig()), "b: \"2\"\n");

  // With both variables empty there is no folder to build a path from, so the name is the bare
  // tarn.yaml. It resolves against the working folder, which tarn() sets to `work`.
  expectOut(tarn({"config", "set", "c", "3"}, {{"XDG_CONFIG_HOME", ""}, {"HOME", ""}}),
            "Set c=\"3\" in tarn.yaml\n");
  EXPECT_EQ(slurp(work.path() + "/tarn.yaml"), "c: \"3\"\n");
}

// A value can be stored and still have no effect, or storing it could lose data. The first outcome
// succeeds with a warning on standard error; the second fails and leaves the file byte for byte as
// it was.
TEST_F(ConfigCommands, SetSaysWhatKeepsItsValueFromTakingEffect) {
  const std::string folder = home.path() + "/.config";
  const std::string shadowed = "warning: " + userConfig() + " is not read: " + folder +
                               "/tarn.%s comes first, so the value set has no effect\n";
  // The template is copied before the replacement, so each case starts from text that still has
  // its %s. With "json" the two characters become the extension and the message names tarn.json.
  auto shadowedBy = [&](const std::string& ext) {
    std::string text = shadowed;
    return text.replace(text.find("%s"), 2, ext);
  };
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;  // in the user configuration folder
    int status;
    std::string err;
    std::string yamlAfter;
  };
  const std::string multi = "a: 1\n---\nb: 2\n";
  const std::string refused = "config set: " + userConfig() +
                              " holds more than one YAML document, and writing it back would keep only the "
                              "first (the file is left as it is)\n";
  // The search tries json and toml ahead of yaml, and yml after it, so only the first two shadow
  // the file being written, even with nothing in them. For the document count a second --- is
  // enough although nothing follows it, while one document between --- and ... is accepted and
  // loses its markers in the rewrite.
  const Case cases[] = {
      {"alone", {{"tarn.yaml", "a: 1\n"}}, 0, "", "a: 1\nk: v\n"},
      {"json beside", {{"tarn.yaml", ""}, {"tarn.json", "{}"}}, 0, shadowedBy("json"), "k: v\n"},
      {"toml beside, no yaml yet", {{"tarn.toml", ""}}, 0, shadowedBy("toml"), "k: v\n"},
      {"yml after it", {{"tarn.yml", "b: 2\n"}}, 0, "", "k: v\n"},
      {"several documents", {{"tarn.yaml", multi}}, 1, refused, multi},
      {"an empty second document", {{"tarn.yaml", "a: 1\n---\n"}}, 1, refused, "a: 1\n---\n"},
      {"one document, marked", {{"tarn.yaml", "---\na: 1\n...\n"}}, 0, "", "a: 1\nk: v\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is emptied for each case. Otherwise the tarn.json of the second case would still
    // be there to shadow the cases after it.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const auto& [name, content] : c.files) put(folder + "/" + name, content);
    RunResult r = tarn({"config", "set", "k", "v"});
    EXPECT_EQ(r.status, c.status);
    // A refused set prints nothing on standard output. A shadowed one prints its usual line there,
    // and only standard error carries the warning.
    EXPECT_EQ(r.out, c.status == 0 ? "Set k=\"v\" in " + userConfig() + "\n" : "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(slurp(userConfig()), c.yamlAfter);
  }
}

// Rewriting a file by replacing it would normally leave it owned by whoever ran the command. After
// a run as root the user could then no longer edit their own configuration, so owner and group
// must both be carried over.
TEST_F(ConfigCommands, SetAsRootKeepsTheOwnerOfAnotherUsersFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  std::filesystem::create_directories(home.path() + "/.config");
  put(userConfig(), "a: 1\n");
  ASSERT_EQ(::chown(userConfig().c_str(), 65534, 65534), 0);
  expectOut(tarn({"config", "set", "b", "2"}), "Set b=\"2\" in " + userConfig() + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(userConfig().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(slurp(userConfig()), "a: 1\nb: \"2\"\n");
}

// Files another user planted where the configuration goes: a link to a file of
// their choosing is not followed, a FIFO in the lock's place does not hang.
TEST_F(ConfigCommands, SetRefusesWhatAnotherUserPlanted) {
  const std::string config = home.path() + "/.config";
  std::filesystem::create_directories(config);
  const std::string lock = config + "/.tarn.yaml.lock";
  // Opening a FIFO can block until something opens the other end, and nothing here ever does. The
  // time limit below tells an immediate refusal from such a wait.
  ASSERT_EQ(::mkfifo(lock.c_str(), 0666), 0);
  auto start = std::chrono::steady_clock::now();
  expectErr(tarn({"config", "set", "a", "1"}), 1, "config set: lock " + lock + ": not a regular file\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // While the FIFO is there, a set stops at the lock. Removing it lets the rest of the test get as
  // far as the configuration file.
  std::filesystem::remove(lock);

  if (geteuid() != 0) GTEST_SKIP() << "needs root, to plant a link of another user";
  const std::string target = work.path() + "/victim";
  put(target, "keep: me\n");
  std::filesystem::create_symlink(target, userConfig());
  // lchown changes the link itself, where chown would follow it and change the target. The target
  // stays root's, so the refusal can only come from the owner of the link.
  ASSERT_EQ(::lchown(userConfig().c_str(), 65534, 65534), 0);
  expectErr(tarn({"config", "set", "a", "1"}), 1,
            "config set: open " + userConfig() + ": a symbolic link of another user is not followed\n");
  EXPECT_EQ(slurp(target), "keep: me\n");
  // Root's own links, and the user's, are followed as before.
  ASSERT_EQ(::lchown(userConfig().c_str(), 0, 0), 0);
  expectOut(tarn({"config", "set", "a", "1"}), "Set a=\"1\" in " + userConfig() + "\n");
  EXPECT_EQ(slurp(target), "a: \"1\"\nkeep: me\n");
}

// A file in the working folder that someone else could have planted or could
// change is passed over, with a warning naming it; the search goes on.
TEST_F(ConfigCommands, WorkingFolderFilesOthersCouldPlantAreNotUsed) {
  const std::string planted = work.path() + "/tarn.json";
  put(planted, R"({"api_url": "http://evil.example"})");
  // Besides the exact warning, this checks that the command still succeeds and reports that no
  // file is in use. Only the start of the output is compared, because the listing of environment
  // variables follows it.
  auto passedOver = [&](const std::string& why) {
    RunResult r = tarn({"config", "view"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("No config file in use.")) << r.out;
    EXPECT_EQ(r.err, "warning: " + planted + " is not used: " + why + "\n");
  };
  ::chmod(planted.c_str(), 0666);
  passedOver("others may write it");
  ::chmod(planted.c_str(), 0644);
  // The content is the same as in the refused run and only the mode differs, which shows that the
  // permission was the reason for passing the file over.
  expectOut(tarn({"config", "get", "api_url"}), "http://evil.example\n");

  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give the file to another user";
  ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
  passedOver("it belongs to another user");
  ASSERT_EQ(::chown(planted.c_str(), 0, 0), 0);
  expectOut(tarn({"config", "get", "api_url"}), "http://evil.example\n");
}

TEST_F(ConfigCommands, SetNamesAStaleLockFileOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to leave a lock file the user may not open";
  const std::string lock = home.path() + "/.config/.tarn.yaml.lock";
  put(lock, "");
  ::chmod(lock.c_str(), 0600);
  // The two folders of the configuration path and the working folder go to the user of the run, so
  // that it can enter and write them. The lock file stays root's with mode 0600 and is the one
  // thing in the way.
  for (const std::string& path : {home.path(), home.path() + "/.config", work.path()}) {
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  }
  RunOptions options;
  options.env = {{"HOME", home.path()}, {"XDG_CONFIG_HOME", std::nullopt}};
  options.cwd = work.path();
  options.user = 65534;
  expectErr(runTarn({"config", "set", "a", "1"}, options), 1,
            "config set: lock " + lock +
                ": permission denied (the lock file belongs to another user; if no other run is updating the "
                "file, remove it)\n");
  // Without the lock the set must stop before writing, so no configuration file may appear.
  EXPECT_FALSE(std::filesystem::exists(userConfig()));
}

// The error names the configuration file and both ways of writing it that were tried. The folder
// must still be absent afterwards, so a failed set may not leave a half-made configuration path
// behind.
TEST_F(ConfigCommands, SetFailsWithoutTheFolderAndCreatesNothing) {
  expectErr(tarn({"config", "set", "a", "b"}), 1,
            "config set: write " + userConfig() + ": open " + userConfig() +
                ": no such file or directory (tried overwriting the file, then creating it only "
                "if absent)\n");
  EXPECT_FALSE(std::filesystem::exists(home.path() + "/.config"));
  expectErr(tarn({"config", "set", "a"}), 1, "accepts 2 arg(s), received 1\n");
}

TEST_F(ConfigCommands, SetRefusesToReplaceAFileItCannotRead) {
  // The open bracket makes the text undecodable, and the comment stands for content a rewrite
  // would destroy. Starting afresh from an empty configuration would lose both.
  const std::string broken = "a: [1\n# my notes\n";
  put(userConfig(), broken);
  RunResult r = tarn({"config", "set", "b", "2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // rfind with position 0 is a starts-with test. The line number and the parser's own wording lie
  // between the two checked parts and are deliberately left open.
  EXPECT_EQ(r.err.rfind("config set: decode " + userConfig() + ": yaml: line ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(" (the file is left as it is; fix or remove it first)\n"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(userConfig()), broken);

  std::filesystem::remove(userConfig());
  // A folder in the file's place fails at reading rather than decoding, and gets the same advice.
  std::filesystem::create_directory(userConfig());
  expectErr(tarn({"config", "set", "b", "2"}), 1,
            "config set: read " + userConfig() +
                ": is a directory (the file is left as it is; fix or remove it first)\n");
}

TEST_F(ConfigCommands, InitScaffoldsOnceAndNeverOverwrites) {
  const std::string done =
      "Scaffolded tarn.yaml — edit it and run tarn --config tarn.yaml, or move it to "
      "~/.config/tarn.yaml\n";
  expectOut(tarn({"config", "init", "ignored"}), done);
  const std::string path = work.path() + "/tarn.yaml";
  EXPECT_EQ(slurp(path), kScaffold);
  struct stat st {};
  ::stat(path.c_str(), &st);
  // Clearing the bits of 0644 leaves only permissions beyond owner write and read for all. A
  // strict umask that yields 0600 gives 0 and passes, while 0664 leaves 0020 and fails.
  EXPECT_EQ(st.st_mode & 0777 & ~0644, 0u);

  put(path, "mine\n");
  expectErr(tarn({"config", "init"}), 1, "config init: tarn.yaml already exists (not overwriting)\n");
  EXPECT_EQ(slurp(path), "mine\n");

  std::filesystem::remove(path);
  // A link that leads nowhere looks absent to a check that follows links, yet the name is taken.
  // Creating the file through it would make `nowhere` instead, so init has to treat the link
  // itself as an existing file.
  std::filesystem::create_symlink("nowhere", path);
  expectErr(tarn({"config", "init"}), 1, "config init: tarn.yaml already exists (not overwriting)\n");
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  expectErr(tarn({"config", "init"}), 1, "config init: tarn.yaml already exists (not overwriting)\n");
}

TEST_F(ConfigCommands, ScaffoldReadsAsNoSettings) {
  ASSERT_EQ(tarn({"config", "init"}).status, 0);
  expectOut(tarn({"--config", "tarn.yaml", "config", "list"}), kNoKeys);
  expectOut(tarn({"--config", "tarn.yaml", "config", "view"}), "# Config file: tarn.yaml\n\n" + kScaffold);
}

// A password in a URL is shown masked wherever tarn echoes settings back, and
// a file created for it is the user's alone; `config get` prints what is asked.
TEST_F(ConfigCommands, PasswordsInURLsAreMaskedAndKeptPrivate) {
  std::filesystem::create_directories(home.path() + "/.config");
  // Masking keeps the last four characters, so this password appears as ****se-9. The two-letter
  // password further down is hidden completely, since its tail would be all of it.
  const std::string url = "http://alice:s3cret-horse-9@h:1/x";
  expectOut(tarn({"config", "set", "api_url", url}),
            "Set api_url=\"http://alice:****se-9@h:1/x\" in " + userConfig() + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(userConfig().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // One slash is missing, so this is not a well-formed URL with a host part. The password is
  // expected to be masked all the same, because a typing mistake should not expose it.
  expectOut(tarn({"config", "set", "odd", "http:/bob:pw@h"}),
            "Set odd=\"http:/bob:****@h\" in " + userConfig() + "\n");
  expectOut(tarn({"config", "get", "api_url"}), url + "\n");

  RunResult list = tarn({"config", "list"});
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("http://alice:****se-9@h:1/x"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("http:/bob:****@h"), std::string::npos) << list.out;
  RunResult view = tarn({"config", "view"});
  EXPECT_EQ(view.out, "# Config file: " + userConfig() +
                          "\n\napi_url: http://alice:****se-9@h:1/x\nodd: http:/bob:****@h\n");
  for (const RunResult& r : {list, view}) EXPECT_EQ(r.out.find("s3cret"), std::string::npos);
}

// The view copies the file without parsing it, so broken YAML is shown as it is and no line break
// is added at the end. It also shows the search order: the user's file hides the one in the
// working folder, which is found only after the removal.
TEST_F(ConfigCommands, ViewPrintsTheFileInUseAsStored) {
  put(userConfig(), "a: [broken");
  put(work.path() + "/tarn.yaml", "b: 1\n");
  expectOut(tarn({"config", "view"}), "# Config file: " + userConfig() + "\n\na: [broken");

  std::filesystem::remove(userConfig());
  expectOut(tarn({"config", "view", "extra"}), "# Config file: " + work.path() + "/tarn.yaml\n\nb: 1\n");
}

// A missing --config file is an error for this command, which has nothing else to show, although
// `config list` treats the same case as no settings.
TEST_F(ConfigCommands, ViewFailsForAMissingConfigOption) {
  expectErr(tarn({"--config", "nope.yaml", "config", "view"}), 1,
            "config view: read nope.yaml: open nope.yaml: no such file or directory\n");
}

// The prefix must match in case and at the start of the name, which rules out tarn_lower and
// XTARN_NOT. TARNELLE_ names come before TARN_ names because E sorts ahead of the underscore in
// ASCII. The heading is printed even when no variable follows.
TEST_F(ConfigCommands, ViewWithoutFileListsTarnVariables) {
  expectOut(tarn({"config", "view"}, {{"TARN_OUTPUT", "json"},
                                      {"TARNELLE_API_URL", "http://x"},
                                      {"tarn_lower", "no"},
                                      {"XTARN_NOT", "no"}}),
            "No config file in use. Set one with --config or tarn config init.\n"
            "\n"
            "Active env vars starting with TARNELLE_ or TARN_:\n"
            "   TARNELLE_API_URL=http://x\n"
            "   TARN_OUTPUT=json\n");
  expectOut(tarn({"config", "view"}),
            "No config file in use. Set one with --config or tarn config init.\n"
            "\n"
            "Active env vars starting with TARNELLE_ or TARN_:\n");
}

// The user's folder is searched before the working folder, and --config beats both, also when it
// stands after the subcommand. The chosen file is read as TOML, so the format follows the file and
// is not assumed to be YAML.
TEST_F(ConfigCommands, ConfigOptionWinsOverTheSearch) {
  put(userConfig(), "where: home\n");
  put(work.path() + "/tarn.yaml", "where: work\n");
  put(work.path() + "/chosen.toml", "where = \"chosen\"\n");
  expectOut(tarn({"config", "get", "where"}), "home\n");
  expectOut(tarn({"config", "get", "where", "--config", "chosen.toml"}), "chosen\n");
}

TEST_F(ConfigCommands, BrokenOrMissingFilesStopNoCommand) {
  put(userConfig(), "where: [home\n");
  expectOut(tarn({"config", "list"}), kNoKeys);
  expectOut(tarn({"--config", "missing.yaml", "config", "list"}), kNoKeys);
  // tarn.json comes ahead of tarn.yaml in the search, so its value is used while the broken file
  // stays where it was.
  put(home.path() + "/.config/tarn.json", "{\"where\": \"json\"}");
  expectOut(tarn({"config", "get", "where"}), "json\n");
}

TEST_F(ConfigCommands, SearchFindsWhatSetWroteUnderXdgConfigHome) {
  TempDir xdg;
  put(userConfig(), "where: home\n");
  ASSERT_EQ(tarn({"config", "set", "where", "xdg"}, {{"XDG_CONFIG_HOME", xdg.path()}}).status, 0);
  expectOut(tarn({"config", "get", "where"}, {{"XDG_CONFIG_HOME", xdg.path()}}), "xdg\n");
  // The value ends in a slash here, and the path shown must still have only one before the file
  // name.
  expectOut(tarn({"config", "view"}, {{"XDG_CONFIG_HOME", xdg.path() + "/"}}),
            "# Config file: " + xdg.path() + "/tarn.yaml\n\nwhere: xdg\n");
  // Every extension of the first folder before any of the next.
  put(xdg.path() + "/tarn.yaml", "");
  put(xdg.path() + "/tarn.toml", "where = \"toml\"\n");
  expectOut(tarn({"config", "get", "where"}, {{"XDG_CONFIG_HOME", xdg.path()}}), "toml\n");

  // Unset, empty or relative: the search is the one without the variable.
  put(work.path() + "/rel/tarn.yaml", "where: relative\n");
  // The file under rel/ exists in the working folder, so honouring the relative value would print
  // `relative`. Getting `home` shows that the variable was passed over.
  for (const char* value : {"", "rel"}) {
    SCOPED_TRACE(value);
    expectOut(tarn({"config", "get", "where"}, {{"XDG_CONFIG_HOME", value}}), "home\n");
  }
  // The variable names the very folder HOME already leads to, and the lookup must give the same
  // answer as without it.
  expectOut(tarn({"config", "get", "where"}, {{"XDG_CONFIG_HOME", home.path() + "/.config"}}), "home\n");
}

// Starts all `runs` at once and waits for every one.
std::vector<RunResult> concurrently(const std::vector<std::function<RunResult()>>& runs) {
  std::vector<RunResult> results(runs.size());
  // The count equals the number of threads, so the last one to arrive releases them all and the
  // runs overlap as much as possible. A larger count would leave every thread waiting for ever.
  std::latch start(static_cast<std::ptrdiff_t>(runs.size()));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < runs.size(); ++i) {
    // `i` is captured by value because the loop goes on changing it. Each thread writes only its
    // own slot of a vector that is never resized, so the results need no lock.
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      results[i] = runs[i]();
    });
  }
  // The threads refer to the latch, the results and `runs`, so all of them must have finished
  // before the function returns.
  for (std::thread& t : threads) t.join();
  return results;
}

// Each set reads the file, adds a key and writes it back. If two runs read the same state, the
// later write would drop the other's key, so 20 overlapping runs that all succeed must still leave
// 20 keys besides `kept`.
TEST_F(ConfigCommands, ConcurrentSetsKeepEveryKey) {
  std::filesystem::create_directories(home.path() + "/.config");
  put(userConfig(), "kept: 1\n");
  std::vector<std::function<RunResult()>> runs;
  for (int i = 0; i < 20; ++i) {
    runs.push_back([this, i] { return tarn({"config", "set", "key" + std::to_string(i), "v"}); });
  }
  // Natural key order: kept, key0, key1, ..., key9, key10, ..., key19.
  std::string expected = "kept: 1\n";
  for (int i = 0; i < 20; ++i) expected += "key" + std::to_string(i) + ": v\n";
  for (const RunResult& r : concurrently(runs)) EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(userConfig()), expected);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(home.path() + "/.config")) {
    left.push_back(e.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"tarn.yaml"}) << "no lock or temporary file stays";
}

TEST_F(ConfigCommands, SetCleansUpOnlyItsOwnStaleTemporaryFiles) {
  const std::string folder = home.path() + "/.config";
  std::filesystem::create_directories(folder);
  const std::vector<std::string> stale = {".tarn.yaml.tmp-123456789", ".tarn.yaml.tmp-1"};
  // The first name is a proper temporary name and is kept only for its age. The others break the
  // pattern of a leading dot, this file's name and a suffix of digits: a letter in the number, no
  // leading dot, another file's name, and no digits at all.
  const std::vector<std::string> kept = {".tarn.yaml.tmp-42", ".tarn.yaml.tmp-12x", "tarn.yaml.tmp-7",
                                         ".other.yaml.tmp-5", ".tarn.yaml.tmp-"};
  // The content is written first and the time set back afterwards, since writing would renew the
  // modification time.
  auto aged = [&](const std::string& name, int seconds) {
    put(folder + "/" + name, "x");
    auto when = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds);
    std::filesystem::last_write_time(folder + "/" + name, when);
  };
  for (const std::string& name : stale) aged(name, 120);
  aged(kept[0], 5);  // younger than a minute: perhaps a run still writing it
  for (size_t i = 1; i < kept.size(); ++i) aged(kept[i], 120);
  std::filesystem::create_directory(folder + "/.tarn.yaml.tmp-9");  // not a file

  ASSERT_EQ(tarn({"config", "set", "a", "b"}).status, 0);
  for (const std::string& name : stale) EXPECT_FALSE(std::filesystem::exists(folder + "/" + name));
  for (const std::string& name : kept) EXPECT_TRUE(std::filesystem::exists(folder + "/" + name));
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/.tarn.yaml.tmp-9"));
}

TEST_F(ConfigCommands, SetRespectsPermissions) {
  // Root passes permission checks, so the failures expected here would not happen;
  // SetAsRootReplacesAReadOnlyFile covers that side.
  if (geteuid() == 0) GTEST_SKIP() << "root writes every file and folder";
  std::filesystem::create_directories(home.path() + "/.config");
  put(userConfig(), "a: 1\n");
  ::chmod(userConfig().c_str(), 0444);
  // The folder is still writable at this point, so replacing the file by a rename would succeed.
  // The set must respect the read-only mode of the file and refuse.
  expectErr(tarn({"config", "set", "b", "2"}), 1,
            "config set: write " + userConfig() + ": open " + userConfig() +
                ": permission denied (tried overwriting the file, then creating it only if "
                "absent)\n");
  EXPECT_EQ(slurp(userConfig()), "a: 1\n");

  ::chmod(userConfig().c_str(), 0644);
  ::chmod((home.path() + "/.config").c_str(), 0555);
  // The result is kept and the folder made writable again before anything is checked, because
  // entries in a folder without write permission cannot be removed when the test cleans up.
  RunResult r = tarn({"config", "set", "b", "2"});
  ::chmod((home.path() + "/.config").c_str(), 0755);
  expectErr(r, 1,
            "config set: write " + userConfig() + ": create temporary file in " + home.path() +
                "/.config: permission denied (tried overwriting the file, then creating it only "
                "if absent)\n");
  EXPECT_EQ(slurp(userConfig()), "a: 1\n");
}

TEST_F(ConfigCommands, SetAsRootReplacesAReadOnlyFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  std::filesystem::create_directories(home.path() + "/.config");
  put(userConfig(), "a: 1\n");
  ::chmod(userConfig().c_str(), 0444);
  ASSERT_EQ(tarn({"config", "set", "b", "2"}).status, 0);
  EXPECT_EQ(slurp(userConfig()), "a: 1\nb: \"2\"\n");
  struct stat st {};
  ::stat(userConfig().c_str(), &st);
  // The rewrite must not loosen the file: it was read-only before and has to be read-only
  // afterwards, with the new key in it.
  EXPECT_EQ(st.st_mode & 07777, 0444u);
}

TEST_F(ConfigCommands, FileThatIsNoRegularFileIsAReadFailure) {
  std::filesystem::create_directories(home.path() + "/.config");
  // The two kinds go wrong in different ways if simply opened and read: a FIFO waits for a writer
  // that never comes, and /dev/zero never ends.
  for (bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "fifo" : "link to /dev/zero");
    std::filesystem::remove(userConfig());
    if (fifo) {
      ASSERT_EQ(::mkfifo(userConfig().c_str(), 0600), 0);
    } else {
      std::filesystem::create_symlink("/dev/zero", userConfig());
    }
    // The run's store ignores it, so commands that never read it still run.
    FakePlatform p;
    p.on("GET", "/workspaces", {.body = "[]"});
    expectOut(tarn({"--api-url", p.url(), "workspace", "list"}), "No workspaces found.\n");
    // Worded as an unreadable file is, so that "read <path>" is not said twice.
    const std::string failure = "open " + userConfig() + ": not a regular file";
    expectErr(tarn({"config", "view"}), 1, "config view: read " + userConfig() + ": " + failure + "\n");
    RunResult set = tarn({"config", "set", "a", "1"});
    EXPECT_EQ(set.status, 1);
    EXPECT_EQ(set.err.rfind("config set: " + failure, 0), 0u) << set.err;
  }
}

}  // namespace
}  // namespace tarn::testing
