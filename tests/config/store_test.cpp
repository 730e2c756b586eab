/*
 * Checks the configuration store from search to write: which file it picks, how keys and values of
 * that file are looked up, how the environment and explicitly set values take precedence, and what
 * is written back. A store is given a file, or a name and folders to search, then read, and then
 * asked. Tests of the search go through a shared helper that sets up a home and a working folder;
 * the others name their file directly. Variables and the working folder are changed through the
 * fixture, which restores them after each test.
 */
#include "config/store.h"

#include <sys/stat.h>

#include "fixture.h"

namespace tarn::config {
namespace {

using testing::ConfigTest;

// Adds the usual search set-up to the temporary folder, so that search tests need only place files
// and look at the result.
class StoreTest : public ConfigTest {
 protected:
  // The run's store as start-up prepares it, with HOME at <dir>/home and the
  // working folder <dir>/work.
  Store searching() {
    // HOME and the working folder come first because both search folders depend on them. The
    // result of read is dropped on purpose: some callers place no file, or one that does not
    // decode, and look at the store's state instead.
    env("HOME", dir + "/home");
    folder("home/.config");
    chdir(folder("work"));
    Store s;
    s.setName("tarn");
    s.addSearchFolder("$HOME/.config");
    s.addSearchFolder(".", true);
    s.enableEnvironmentLookup();
    (void)s.read();
    return s;
  }
};

TEST_F(StoreTest, SearchTriesEveryExtensionOfOneFolderBeforeTheNext) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::string winner;  // relative to dir, "" when none
  };
  // The order of folders outweighs the order of extensions: an ini file in home beats a yaml file
  // in work, though within one folder json comes before yaml and yaml before yml.
  const std::vector<Case> cases = {
      {"home wins over work", {"home/.config/tarn.yaml", "work/tarn.yaml"}, "home/.config/tarn.yaml"},
      {"json before yaml", {"home/.config/tarn.yaml", "home/.config/tarn.json"}, "home/.config/tarn.json"},
      {"yml after yaml", {"home/.config/tarn.yml", "home/.config/tarn.yaml"}, "home/.config/tarn.yaml"},
      {"ini in home before yaml in work",
       {"home/.config/tarn.ini", "work/tarn.yaml"},
       "home/.config/tarn.ini"},
      {"work when home has none", {"work/tarn.toml"}, "work/tarn.toml"},
      {"extensions are exact case", {"work/tarn.YAML"}, ""},
      {"other names are not candidates", {"work/config.yaml", "work/tarn"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files of the previous case could win this one, so both folders go; file() and searching()
    // make them again where needed.
    std::filesystem::remove_all(dir + "/home");
    std::filesystem::remove_all(dir + "/work");
    for (const std::string& f : c.files) file(f, "a: 1\n");
    Store s = searching();
    EXPECT_EQ(s.fileInUse(), c.winner.empty() ? "" : dir + "/" + c.winner);
  }
}

TEST_F(StoreTest, AFileFoundInTheWorkingFolderIsToldApart) {
  file("work/tarn.yaml", "a: 1\n");
  // The folder "." was added with true as second argument, which is what makes a file found there
  // count as shared.
  Store found = searching();
  EXPECT_TRUE(found.fileIsShared());
  // Naming the file makes it the user's choice.
  found.useFile(dir + "/work/tarn.yaml");
  EXPECT_FALSE(found.fileIsShared());
  file("home/.config/tarn.yaml", "a: 1\n");
  // Both files exist now, and the one in home wins the search, so the result is not shared.
  EXPECT_FALSE(searching().fileIsShared());
  // A working folder that is the user's own configuration folder is not shared.
  chdir(dir + "/home/.config");
  // Built by hand because searching() would move back to the work folder. Here both search folders
  // are the same one, and its role as the home folder decides.
  Store s;
  s.setName("tarn");
  s.addSearchFolder("$HOME/.config");
  s.addSearchFolder(".", true);
  EXPECT_FALSE(s.read().failed());
  EXPECT_FALSE(s.fileIsShared());
}

TEST_F(StoreTest, SearchSkipsFoldersAndDanglingLinks) {
  // A folder and a link to nothing both carry candidate names that would win over work/tarn.yaml;
  // the search has to pass over them rather than stop or fail.
  folder("home/.config/tarn.json");
  folder("work");
  std::filesystem::create_symlink(dir + "/missing.toml", dir + "/work/tarn.toml");
  file("work/tarn.yaml", "a: 1\n");
  Store s = searching();
  EXPECT_EQ(s.fileInUse(), dir + "/work/tarn.yaml");
  EXPECT_EQ(s.textOf("a"), "1");
}

TEST_F(StoreTest, CandidateWhoseStatusCannotBeReadCountsAsAbsent) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every status";
  file("home/.config/locked/tarn.yaml", "a: 1\n");
  file("work/tarn.yaml", "a: 2\n");
  ::chmod((dir + "/home/.config/locked").c_str(), 0);
  env("HOME", dir + "/home");
  chdir(dir + "/work");
  // With mode 0 on the locked folder, asking for the status of a file inside is refused. The
  // search must treat that like a missing file and go on to the work folder.
  Store s;
  s.setName("tarn");
  s.addSearchFolder("$HOME/.config/locked");
  s.addSearchFolder(".");
  EXPECT_FALSE(s.read().failed());
  EXPECT_EQ(s.fileInUse(), dir + "/work/tarn.yaml");
  ::chmod((dir + "/home/.config/locked").c_str(), 0755);
}

TEST_F(StoreTest, FoundFileStaysInUseWhenItDoesNotDecode) {
  struct Case {
    const char* file;
    const char* content;
  };
  // The cases fail in different ways: a format without a reader, such as ini, a top level that is
  // a list instead of a mapping, and text with broken syntax.
  for (const Case& c : std::vector<Case>{{"tarn.ini", "a = 1\n"},
                                         {"tarn.hcl", "a = 1\n"},
                                         {"tarn.properties", "a=1\n"},
                                         {"tarn.yaml", "- a\n- b\n"},
                                         {"tarn.yaml", "a: [1\n"},
                                         {"tarn.json", "[1]"},
                                         {"tarn.toml", "a = \n"}}) {
    SCOPED_TRACE(c.file);
    std::filesystem::remove_all(dir + "/work");
    file(std::string("work/") + c.file, c.content);
    Store s = searching();
    // The file stays named although it gave no settings, so a caller can still tell which file was
    // at fault.
    EXPECT_EQ(s.fileInUse(), dir + "/work/" + c.file);
    EXPECT_TRUE(s.allSettings().empty());
    EXPECT_FALSE(s.isSet("a"));
  }
}

TEST_F(StoreTest, ReadReportsWhatWentWrong) {
  Store none;
  none.setName("tarn");
  none.addSearchFolder(folder("empty"));
  // The message lists the folders searched, in absolute form; the searched() helper further down
  // builds on this.
  Status failed = none.read();
  ASSERT_TRUE(failed.failed());
  EXPECT_EQ(failed->message(), "no configuration file named \"tarn\" in [" + dir + "/empty]");
  EXPECT_EQ(none.fileInUse(), "");

  Store missing;
  missing.useFile(dir + "/nope.yaml");
  failed = missing.read();
  ASSERT_TRUE(failed.failed());
  EXPECT_EQ(failed->message(), "open " + dir + "/nope.yaml: no such file or directory");

  Store bad;
  bad.useFile(file("bad.yaml", "a: b: c\n"));
  failed = bad.read();
  ASSERT_TRUE(failed.failed());
  // rfind with position 0 tests for a prefix, leaving the parser's own wording open. In "a: b: c"
  // column 5 is the second colon, counted from 1.
  EXPECT_EQ(failed->message().rfind("decode " + dir + "/bad.yaml: yaml: line 1, column 5: ", 0), 0u)
      << failed->message();

  Store ini;
  ini.useFile(file("tarn.ini", "a=1\n"));
  failed = ini.read();
  ASSERT_TRUE(failed.failed());
  EXPECT_EQ(failed->message(), "decode " + dir + "/tarn.ini: no reader for the \"ini\" format");
}

TEST_F(StoreTest, ExplicitFileIsUsedAsGivenAndNameClearsIt) {
  file("work/my.json", R"({"Port": 8080})");
  chdir(dir + "/work");
  Store s;
  s.useFile("my.json");
  EXPECT_FALSE(s.read().failed());
  // The path stays relative, as the caller wrote it, unlike files found by a search.
  EXPECT_EQ(s.fileInUse(), "my.json");
  EXPECT_EQ(s.textOf("port"), "8080");
  // An empty path is ignored rather than clearing the choice; setting a name is what clears it and
  // brings back the search.
  s.useFile("");
  EXPECT_EQ(s.fileInUse(), "my.json");
  s.setName("tarn");
  EXPECT_EQ(s.fileInUse(), "");
}

// The folders a search went through, in order, as the failure to find a file
// names them.
std::string searched(Store& s) {
  // Setting the name drops any file in use, so read has to search. A file that turns up after all
  // gives a text that no expectation matches.
  s.setName("tarn-absent");
  Status failed = s.read();
  return failed.failed() ? failed->message() : "found " + s.fileInUse();
}

TEST_F(StoreTest, SearchFoldersAreExpandedMadeAbsoluteAndKeptOnce) {
  chdir(folder("work"));
  env("HOME", "/home/u");
  env("TARN_SUB", "sub");
  env("TARN_EMPTY", std::nullopt);
  Store s;
  // Eleven entries leave seven folders. "." and "./" are one folder, both spellings of TARN_SUB
  // give work/sub/x, and a//b/../c/ tidies to work/a/c. $HOMEWORK is read as one long name, not as
  // HOME followed by WORK, which would give /home/uWORK. A dollar sign with no name after it stays
  // as it is.
  for (const char* f : {"$HOME/.config", "", ".", "./", "a//b/../c/", "${TARN_SUB}/x", "$TARN_SUB/x",
                        "/$TARN_EMPTY/y", "$HOMEWORK", "/cost$", "$HOME"}) {
    s.addSearchFolder(f);
  }
  const std::string work = dir + "/work";
  EXPECT_EQ(searched(s), "no configuration file named \"tarn-absent\" in [/home/u/.config " + work + " " +
                             work + "/a/c " + work + "/sub/x /y /cost$ /home/u]");
}

TEST_F(StoreTest, UnsetOrEmptyHomeGivesRootConfigFolder) {
  // A missing HOME expands to nothing, just as an empty one does, so $HOME/.config becomes
  // /.config and is not taken as relative to the working folder.
  for (std::optional<std::string> home : {std::optional<std::string>(), std::optional<std::string>("")}) {
    env("HOME", home);
    Store s;
    s.addSearchFolder("$HOME/.config");
    EXPECT_EQ(searched(s), "no configuration file named \"tarn-absent\" in [/.config]");
  }
}

TEST_F(StoreTest, KeysFoldToLowerCaseAtEveryDepth) {
  Store s;
  s.useFile(file("c.yaml", "Server:\n  Port: 8080\nAPI_URL: x\nList:\n  - Name: a\n    Inner: {Deep: 1}\n"));
  ASSERT_FALSE(s.read().failed());
  for (const char* key : {"api_url", "API_URL", "Api_Url"}) EXPECT_EQ(s.textOf(key), "x") << key;
  EXPECT_EQ(s.textOf("SERVER.PORT"), "8080");
  EXPECT_TRUE(s.isInFile("Server.port"));
  Mapping all = s.allSettings();
  ASSERT_TRUE(all.count("server"));
  EXPECT_EQ(all.at("server"), Value(Mapping{{"port", Value(8080)}}));
  // Folding also reaches mappings inside lists, while values such as "a" are left as they are.
  EXPECT_EQ(all.at("list"), Value(List{Mapping{{"name", "a"}, {"inner", Mapping{{"deep", Value(1)}}}}}));
}

TEST_F(StoreTest, NullEntriesAreAbsentEverywhere) {
  Store s;
  s.useFile(file("c.yaml", "a: ~\nb:\n  c: null\nd: [1, null]\ne: 1\n"));
  ASSERT_FALSE(s.read().failed());
  EXPECT_FALSE(s.isSet("a"));
  EXPECT_FALSE(s.isInFile("a"));
  EXPECT_FALSE(s.isSet("b.c"));
  // b goes as well, since its one entry was null and nothing remains of it. A null inside a list
  // stays, so the list keeps its length.
  EXPECT_EQ(s.allSettings(), (Mapping{{"d", List{Value(1), Null{}}}, {"e", Value(1)}}));
}

TEST_F(StoreTest, LookupPrefersExplicitThenEnvironmentThenFile) {
  Store s;
  s.useFile(file("c.yaml", "api_url: file\nport: 1\nserver: {port: 2}\nonly: file\n"));
  ASSERT_FALSE(s.read().failed());
  env("API_URL", "env");
  env("PORT", "");
  // The variable for a nested key is the key in upper case with its dot kept, a name most shells
  // cannot assign but setenv can.
  env("SERVER.PORT", "3");
  env("ONLY", "env");
  env("HOME", "/home/u");

  EXPECT_EQ(s.textOf("api_url"), "file") << "environment lookup is off by default";
  s.enableEnvironmentLookup();
  EXPECT_EQ(s.textOf("API_URL"), "env");
  EXPECT_EQ(s.textOf("port"), "1") << "an empty variable counts as unset";
  EXPECT_EQ(s.textOf("server.port"), "3");
  // With lookup on, a variable can answer for a key the file lacks, which is why isInFile is asked
  // separately below.
  EXPECT_EQ(s.textOf("home"), "/home/u");
  EXPECT_TRUE(s.isInFile("api_url"));
  EXPECT_FALSE(s.isInFile("home"));

  s.set("Only", "explicit");
  EXPECT_EQ(s.textOf("only"), "explicit");

  // The environment holds this as "A=B=leak". The key a=b turns into A=B, and a search for entries
  // starting with "A=B=" would wrongly return "leak".
  env("A", "B=leak");
  EXPECT_FALSE(s.isSet("a=b")) << "only a variable of exactly that name counts";

  env("NOWHERE", "");
  EXPECT_FALSE(s.isSet("nowhere"));
  EXPECT_EQ(s.textOf("nowhere"), "");
}

TEST_F(StoreTest, VariableOnlyInEnvironmentIsSetWithoutAnyFile) {
  Store s;
  s.enableEnvironmentLookup();
  env("API_URL", "http://x");
  EXPECT_TRUE(s.isSet("api_url"));
  // Keys from the environment can be asked for by name but are not listed, or unrelated variables
  // would show up among the settings.
  EXPECT_TRUE(s.allSettings().empty()) << "the environment adds no keys";
}

TEST_F(StoreTest, DottedFileKeysMatchLongestFirst) {
  Store s;
  s.useFile(file("c.json", R"({"a.b": {"c": "literal"}, "a": {"b": {"c": "nested", "d": "deep"}},
                             "x.y": 1})"));
  ASSERT_FALSE(s.read().failed());
  // Both a.b holding c and a holding b.c fit this key; the longer first part, a.b, is tried first.
  EXPECT_EQ(s.textOf("a.b.c"), "literal");
  // The literal a.b has no d, so the lookup must go back and try a, then b, then d, instead of
  // giving up after the first match.
  EXPECT_EQ(s.textOf("a.b.d"), "deep") << "falls back to the shorter key";
  EXPECT_EQ(s.textOf("x.y"), "1");
  EXPECT_TRUE(s.isInFile("x.y"));
  EXPECT_FALSE(s.isInFile("x")) << "x exists only as the start of a dotted key";
}

TEST_F(StoreTest, ValueAsTextByKind) {
  Store s;
  s.useFile(file("c.yaml",
                 "text: hello\nint: -42\nbig: 1e6\nhalf: 0.5\ntiny: 1.5e-7\nyes: true\n"
                 "list: [1, 2]\nmap: {a: 1}\nquoted: '1e6'\n"));
  ASSERT_FALSE(s.read().failed());
  // Numbers are written out without an exponent: 1e6 gives 1000000 and 1.5e-7 gives 0.00000015.
  // The quoted '1e6' is text and stays unchanged. Lists and mappings have no text form and give
  // the same empty result as an absent key.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"text", "hello"}, {"int", "-42"}, {"big", "1000000"}, {"half", "0.5"},   {"tiny", "0.00000015"},
      {"yes", "true"},   {"list", ""},   {"map", ""},        {"quoted", "1e6"}, {"absent", ""}};
  for (const auto& [key, want] : cases) EXPECT_EQ(s.textOf(key), want) << key;

  Store j;
  j.useFile(file("c.json", R"({"port": 8080, "ratio": 2.50})"));
  ASSERT_FALSE(j.read().failed());
  EXPECT_EQ(j.textOf("port"), "8080");
  // The value is a float, yet its text above is 8080 with no fraction, the same as for a YAML
  // integer.
  EXPECT_EQ(j.lookup("port"), Value(8080.0)) << "JSON numbers are floats";
  EXPECT_EQ(j.textOf("ratio"), "2.5");
}

TEST_F(StoreTest, AllSettingsMergesSetValuesOverTheFile) {
  Store s;
  s.useFile(file("c.yaml", "a: 5\nb: {c: 1, d: 2}\ne: {f: 1}\nempty: {}\nlist: [x]\n"));
  ASSERT_FALSE(s.read().failed());
  // Setting a.x turns the number 5 into a mapping, setting b discards its c and d, and e.g joins f
  // without disturbing it. The empty mapping in the file does not appear in the result.
  s.set("A.x", "under a former leaf");
  s.set("b", "replaces a mapping");
  s.set("e.g", "beside");
  EXPECT_EQ(s.allSettings(), (Mapping{{"a", Mapping{{"x", "under a former leaf"}}},
                                      {"b", "replaces a mapping"},
                                      {"e", Mapping{{"f", Value(1)}, {"g", "beside"}}},
                                      {"list", List{"x"}}}));
}

TEST_F(StoreTest, AllSettingsShowEnvironmentValuesForFileKeys) {
  Store s;
  s.useFile(file("c.yaml", "api_url: file\nserver: {port: 1}\n"));
  ASSERT_FALSE(s.read().failed());
  s.enableEnvironmentLookup();
  env("API_URL", "env");
  env("SERVER.PORT", "2");
  // Values taken from the environment are text, so the port becomes "2" and no longer a number.
  EXPECT_EQ(s.allSettings(), (Mapping{{"api_url", "env"}, {"server", Mapping{{"port", "2"}}}}));
}

TEST_F(StoreTest, SetThroughAValueReplacesIt) {
  Store s;
  s.set("a", "leaf");
  // The leaf set just before gives way to a mapping; the later call wins and no error is raised.
  s.set("a.b.c", "x");
  EXPECT_EQ(s.lookup("a.b.c"), Value("x"));
  EXPECT_EQ(s.allSettings(), (Mapping{{"a", Mapping{{"b", Mapping{{"c", "x"}}}}}}));
}

TEST_F(StoreTest, WriteKeepsKindsOfTheFileAndAddsTheNewKey) {
  std::string path = file("tarn.yaml", "# comment\nZ: 1.0\nitem10: b\nitem9: a\nflag: yes\nport: 8080\n");
  Store s;
  s.useFile(path);
  ASSERT_FALSE(s.read().failed());
  s.set("Answer", "42");
  ASSERT_FALSE(s.write().failed());
  // Keys come out folded and sorted with numbers compared as numbers: item9 precedes item10, where
  // plain text order would reverse them. The comment in the file is lost. Texts that could be
  // taken for another kind, "42" and "yes", are quoted, while port stays a bare number.
  EXPECT_EQ(slurp(path),
            "answer: \"42\"\n"
            "flag: \"yes\"\n"
            "item9: a\n"
            "item10: b\n"
            "port: 8080\n"
            "z: 1\n");
  // A second store reads the file again to show that the kinds survive: the answer is still text
  // and the port still a number.
  Store back;
  back.useFile(path);
  ASSERT_FALSE(back.read().failed());
  EXPECT_EQ(back.lookup("answer"), Value("42"));
  EXPECT_EQ(back.lookup("port"), Value(8080));
}

TEST_F(StoreTest, WriteReportsMissingFolderAndCreatesNothing) {
  Store s;
  s.useFile(dir + "/missing/tarn.yaml");
  s.set("a", "b");
  Status failed = s.write();
  ASSERT_TRUE(failed.failed());
  EXPECT_EQ(failed->message(), "open " + dir + "/missing/tarn.yaml: no such file or directory");
  // Both ways of writing fail alike and make no parent folder on the way.
  failed = s.writeNew();
  ASSERT_TRUE(failed.failed());
  EXPECT_EQ(failed->message(), "open " + dir + "/missing/tarn.yaml: no such file or directory");
  EXPECT_FALSE(std::filesystem::exists(dir + "/missing"));
}

TEST_F(StoreTest, WriteNewNeverTouchesAnExistingFile) {
  std::string path = file("tarn.yaml", "old: 1\n");
  Store s;
  s.useFile(path);
  s.set("a", "b");
  // The store has not read the file, so nothing told it beforehand that the path was taken; the
  // refusal comes from the write itself.
  Status failed = s.writeNew();
  ASSERT_TRUE(failed.failed());
  EXPECT_EQ(failed->message(), "open " + path + ": file exists");
  EXPECT_EQ(slurp(path), "old: 1\n");
}

TEST_F(StoreTest, WriteNeedsAYamlPath) {
  Store s;
  s.useFile(dir + "/tarn.json");
  s.set("a", "b");
  Status failed = s.write();
  ASSERT_TRUE(failed.failed());
  // The extension picks the format. The refusal comes before anything is created, so no empty
  // tarn.json is left.
  EXPECT_EQ(failed->message(), "no writer for the \"json\" format; use a .yaml file");
  EXPECT_FALSE(std::filesystem::exists(dir + "/tarn.json"));
}

TEST_F(StoreTest, WriteRefusesTextThatIsNotUTF8) {
  std::string path = file("tarn.yaml", "old: 1\n");
  Store s;
  s.useFile(path);
  // The byte 0xff cannot occur in UTF-8. Encoding fails before the file is opened for replacement,
  // so the old content survives, and the message shows the byte in escaped form.
  s.set("a", "\xff");
  Status failed = s.write();
  ASSERT_TRUE(failed.failed());
  EXPECT_EQ(failed->message(), "While marshaling config: text is not valid UTF-8: \"\\xff\"");
  EXPECT_EQ(slurp(path), "old: 1\n");
}

}  // namespace
}  // namespace tarn::config
