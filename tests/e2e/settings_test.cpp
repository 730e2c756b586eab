// The base URL, output format and verbosity come from, highest first: the option
// on the command line, the documented variable, the configuration file, the
// built-in value. Each run has its own HOME and working folder.

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace tarn::testing {
namespace {

using Env = std::map<std::string, std::optional<std::string>>;

class Settings : public ::testing::Test {
 protected:
  // Runs tarn with `file` (when not empty) as ~/.config/tarn.yaml.
  RunResult tarn(std::vector<std::string> args, Env extraEnv, const std::string& file) {
    std::filesystem::remove_all(home.path() + "/.config");
    if (!file.empty()) {
      std::filesystem::create_directories(home.path() + "/.config");
      std::ofstream(userConfig(), std::ios::binary) << file;
    }
    RunOptions options;
    options.env = {{"HOME", home.path()}};
    for (auto& [k, v] : extraEnv) options.env[k] = v;
    options.cwd = work.path();
    return runTarn(args, options);
  }

  std::string userConfig() const { return home.path() + "/.config/tarn.yaml"; }

  TempDir home;
  TempDir work;
};

// The lines of standard error that are not diagnostics: the warnings.
std::string warnings(const std::string& err) {
  std::istringstream in(err);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("DEBUG ", 0) != 0) out += line + "\n";
  }
  return out;
}

// The first diagnostic line, "" when there is none.
std::string firstTraceLine(const std::string& err) {
  size_t at = err.rfind("DEBUG ", 0) == 0 ? 0 : err.find("\nDEBUG ");
  if (at == std::string::npos) return "";
  if (at != 0) ++at;
  return err.substr(at, err.find('\n', at) + 1 - at);
}

TEST_F(Settings, BaseURLFromFlagVariableFileOrBuiltIn) {
  FakePlatform flag, variable, file;
  for (FakePlatform* p : {&flag, &variable, &file}) p->on("GET", "/workspaces", {.body = "[]"});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Env env;
    std::string file;
    const FakePlatform* called;
    std::string origin;
    std::string warnings = "";
  };
  const std::string fileURL = "api_url: " + file.url() + "\n";
  const std::vector<Case> cases = {
      {"flag beats all",
       {"--api-url", flag.url()},
       {{"TARNELLE_API_URL", variable.url()}},
       fileURL,
       &flag,
       "from --api-url"},
      {"variable beats file",
       {},
       {{"TARNELLE_API_URL", variable.url()}},
       fileURL,
       &variable,
       "from TARNELLE_API_URL"},
      {"empty variable counts as unset",
       {},
       {{"TARNELLE_API_URL", ""}},
       fileURL,
       &file,
       "from api_url in " + userConfig()},
      {"file key in any letter case",
       {},
       {},
       "API_URL: " + file.url() + "\n",
       &file,
       "from api_url in " + userConfig()},
      {"generic API_URL is not the base URL",
       {"--config", "other.yaml"},
       {{"API_URL", variable.url()}},
       "",
       &file,
       "from api_url in other.yaml"},
      {"a wrong kind elsewhere changes nothing here",
       {},
       {},
       fileURL + "output: [a]\n",
       &file,
       "from api_url in " + userConfig(),
       "warning: output in " + userConfig() + " is a list, not a text; ignored\n"},
  };
  std::ofstream(work.path() + "/other.yaml") << fileURL;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"workspace", "list", "-v"});
    size_t before[] = {flag.requests().size(), variable.requests().size(), file.requests().size()};
    RunResult r = tarn(args, c.env, c.file);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "No workspaces found.\n");
    EXPECT_EQ(firstTraceLine(r.err), "DEBUG base URL " + c.called->url() + " (" + c.origin + ")\n");
    EXPECT_EQ(warnings(r.err), c.warnings);
    const FakePlatform* all[] = {&flag, &variable, &file};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(all[i]->requests().size() - before[i], all[i] == c.called ? 1u : 0u) << i;
    }
  }
}

TEST_F(Settings, BuiltInBaseURLWhenNothingElseSaysOne) {
  // The line comes with the first request only: `config get` sends none, and
  // `platform health` finds the built-in address closed or answering.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Env env;
    std::string file;
    std::string first;
    std::string warnings = "";
  };
  const std::string builtIn = "DEBUG base URL http://127.0.0.1:8080 (built in)\n";
  const std::vector<Case> cases = {
      {"nothing set", {}, {}, "", builtIn},
      {"generic API_URL", {}, {{"API_URL", "http://generic"}}, "", builtIn},
      {"file that does not parse", {}, {}, "api_url: [http://broken\n", builtIn},
      {"empty text in the file", {}, {}, "api_url: \"\"\n", builtIn},
      {"number in the file",
       {},
       {},
       "api_url: 8080\n",
       builtIn,
       "warning: api_url in " + userConfig() + " is 8080, not a text; ignored\n"},
      {"flag equal to the default beats the variable",
       {"--api-url=http://127.0.0.1:8080"},
       {{"TARNELLE_API_URL", "http://env"}},
       "",
       "DEBUG base URL http://127.0.0.1:8080 (from --api-url)\n"},
      {"a password is never shown",
       {"--api-url", "http://ops:s3cret@127.0.0.1:1"},
       {},
       "",
       "DEBUG base URL http://ops:xxxxx@127.0.0.1:1 (from --api-url)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--verbose", "config", "get", "home"});
    RunResult r = tarn(args, c.env, c.file);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, home.path() + "\n");
    EXPECT_EQ(r.err, c.warnings);

    args.resize(args.size() - 3);
    args.insert(args.end(), {"platform", "health"});
    RunResult sent = tarn(args, c.env, c.file);
    EXPECT_EQ(firstTraceLine(sent.err), c.first) << sent.err;
  }
}

TEST_F(Settings, OutputAndVerboseFromFlagVariableFileOrDefault) {
  FakePlatform p;
  p.on("GET", "/workspaces", {.body = "[]"});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Env env;
    std::string file;
    bool json;
    bool verbose;
    std::string warnings = "";
  };
  const std::string file = "output: json\nverbose: true\n";
  const std::vector<Case> cases = {
      {"defaults", {}, {}, "", false, false},
      {"file", {}, {}, file, true, true},
      {"variables beat the file",
       {},
       {{"TARN_OUTPUT", "table"}, {"TARN_VERBOSE", "false"}},
       file,
       false,
       false},
      {"empty variables count as unset", {}, {{"TARN_OUTPUT", ""}, {"TARN_VERBOSE", ""}}, file, true, true},
      {"flags beat the variables",
       {"-o", "json", "-v"},
       {{"TARN_OUTPUT", "table"}, {"TARN_VERBOSE", "0"}},
       "",
       true,
       true},
      {"flags given with the default values",
       {"--output=table", "--verbose=false"},
       {{"TARN_VERBOSE", "true"}},
       file,
       false,
       false},
      {"boolean texts as --verbose takes them", {}, {{"TARN_VERBOSE", "T"}}, "verbose: 0\n", false, true},
      {"file booleans written as text or number", {}, {}, "verbose: \"True\"\n", false, true},
      {"generic names are not these settings",
       {},
       {{"OUTPUT", "json"}, {"VERBOSE", "true"}},
       "",
       false,
       false},
      {"wrong kinds are ignored with a warning",
       {},
       {{"TARN_VERBOSE", "maybe"}},
       "verbose: yes\noutput: 1.5\n",
       false,
       false,
       "warning: output in " + userConfig() +
           " is 1.5, not a text; ignored\n"
           "warning: TARN_VERBOSE is \"maybe\", not true or false; ignored\n"
           "warning: verbose in " +
           userConfig() + " is \"yes\", not true or false; ignored\n"},
      {"a bad variable falls back to the file",
       {},
       {{"TARN_VERBOSE", "on"}},
       file,
       true,
       true,
       "warning: TARN_VERBOSE is \"on\", not true or false; ignored\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--api-url", p.url()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"workspace", "list"});
    RunResult r = tarn(args, c.env, c.file);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.json ? "[]\n" : "No workspaces found.\n");
    EXPECT_EQ(r.err.find("DEBUG GET ") != std::string::npos, c.verbose) << r.err;
    EXPECT_EQ(warnings(r.err), c.warnings);
  }
}

TEST_F(Settings, AuditParallelFromFlagVariableFileOrBuiltIn) {
  FakePlatform p;
  p.on("GET", "/workspaces", {.body = R"([{"id":"w1"},{"id":"w2"},{"id":"w3"}])"});
  p.on("GET", "/agents", {.body = "[]"});
  for (const char* id : {"w1", "w2", "w3"})
    p.on("GET", "/workspaces/" + std::string(id) + "/delegations", {.body = "[]"});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Env env;
    std::string file;
    std::string line;
    std::string warnings = "";
  };
  const std::vector<Case> cases = {
      {"built in", {}, {}, "", "1 (built in)"},
      {"file", {}, {}, "parallel: 4\n", "4 (from parallel in " + userConfig() + ")"},
      {"variable beats the file",
       {},
       {{"TARN_PARALLEL", "0x10"}},
       "parallel: 4\n",
       "16 (from TARN_PARALLEL)"},
      {"empty variable counts as unset",
       {},
       {{"TARN_PARALLEL", ""}},
       "parallel: 4\n",
       "4 (from parallel in " + userConfig() + ")"},
      {"flag beats both, even at its default",
       {"--parallel", "1"},
       {{"TARN_PARALLEL", "8"}},
       "parallel: 4\n",
       "1 (from --parallel)"},
      {"out of range or not a number: ignored with a warning",
       {},
       {{"TARN_PARALLEL", "65"}},
       "parallel: [2]\n",
       "1 (built in)",
       "warning: TARN_PARALLEL is \"65\", not a whole number from 1 to 64; ignored\n"
       "warning: parallel in " +
           userConfig() + " is a list, not a whole number from 1 to 64; ignored\n"},
      {"a bad variable falls back to the file",
       {},
       {{"TARN_PARALLEL", "two"}},
       "parallel: \"3\"\n",
       "3 (from parallel in " + userConfig() + ")",
       "warning: TARN_PARALLEL is \"two\", not a whole number from 1 to 64; ignored\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--api-url", p.url(), "-v", "platform", "audit"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = tarn(args, c.env, c.file);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("DEBUG delegation requests at once: " + c.line + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(warnings(r.err), c.warnings);
  }
  // The setting is what the audit does.
  FakePlatform slow;
  slow.on("GET", "/workspaces", {.body = R"([{"id":"w1"},{"id":"w2"},{"id":"w3"}])"});
  slow.on("GET", "/agents", {.body = "[]"});
  for (const char* id : {"w1", "w2", "w3"})
    slow.on("GET", std::string("/workspaces/") + id + "/delegations", {.body = "[]", .headDelayMs = 200});
  ASSERT_EQ(tarn({"--api-url", slow.url(), "platform", "audit"}, {{"TARN_PARALLEL", "3"}}, "").status, 0);
  EXPECT_EQ(slow.peakInFlight(), 3);
}

TEST_F(Settings, RequestTimeoutFromOptionVariableFileOrBuiltIn) {
  FakePlatform p;
  p.on("GET", "/workspaces", {.body = "[]"});
  struct Case {
    const char* name;
    Env env;
    std::string file;
    std::string line;
    std::string warnings = "";
    std::vector<std::string> options = {};
  };
  const std::vector<Case> cases = {
      {"the option beats the variable and the file",
       {{"TARN_TIMEOUT", "1m"}},
       "timeout: 45s\n",
       "20s (from --request-timeout)",
       "",
       {"--request-timeout", "20s"}},
      {"built in: no line", {}, "", ""},
      {"file", {}, "timeout: 45s\n", "45s (from timeout in " + userConfig() + ")"},
      {"variable beats the file", {{"TARN_TIMEOUT", "1m30s"}}, "timeout: 45s\n", "1m30s (from TARN_TIMEOUT)"},
      {"empty variable counts as unset",
       {{"TARN_TIMEOUT", ""}},
       "timeout: 2m\n",
       "2m0s (from timeout in " + userConfig() + ")"},
      {"malformed ones are ignored with a warning",
       {{"TARN_TIMEOUT", "5x"}},
       "timeout: 30\n",
       "",
       "warning: TARN_TIMEOUT is \"5x\", not a duration above 0s, such as 45s or 2m; ignored\n"
       "warning: timeout in " +
           userConfig() + " is 30, not a duration above 0s, such as 45s or 2m; ignored\n"},
      {"no time at all is refused too",
       {{"TARN_TIMEOUT", "0s"}},
       "timeout: 1.5s\n",
       "1.5s (from timeout in " + userConfig() + ")",
       "warning: TARN_TIMEOUT is \"0s\", not a duration above 0s, such as 45s or 2m; ignored\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> line = {"--api-url", p.url(), "-v", "workspace", "list"};
    line.insert(line.end(), c.options.begin(), c.options.end());
    RunResult r = tarn(line, c.env, c.file);
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.line.empty())
      EXPECT_EQ(r.err.find("DEBUG request time-out"), std::string::npos) << r.err;
    else
      EXPECT_NE(r.err.find("DEBUG request time-out " + c.line + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(warnings(r.err), c.warnings);
  }
}

TEST_F(Settings, RequestTimeoutIsWhatARequestGets) {
  FakePlatform p;
  p.on("GET", "/workspaces", {.body = R"([{"id":"w1"}])", .headDelayMs = 400});
  RunResult late = tarn({"--api-url", p.url(), "workspace", "list"}, {{"TARN_TIMEOUT", "100ms"}}, "");
  EXPECT_EQ(late.status, 1);
  EXPECT_EQ(late.err.rfind("workspace list: GET " + p.url() + "/workspaces: ", 0), 0u) << late.err;
  EXPECT_NE(late.err.find("imeout"), std::string::npos) << late.err;
  RunResult patient = tarn({"--api-url", p.url(), "workspace", "list"}, {}, "timeout: 5s\n");
  EXPECT_EQ(patient.status, 0) << patient.err;
  RunResult hurried = tarn({"--api-url", p.url(), "--request-timeout", "100ms", "workspace", "list"}, {},
                           "timeout: 5s\n");
  EXPECT_EQ(hurried.status, 1) << hurried.err;
  RunResult none = tarn({"--request-timeout=0s", "workspace", "list"}, {}, "");
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err.rfind("invalid argument \"0s\" for \"--request-timeout\" flag: must be above 0s\n", 0),
            0u)
      << none.err;
  // Completion keeps its own budget of a second, longer than this one.
  RunResult offered = tarn({"--api-url", p.url(), "__complete", "workspace", "inspect", ""},
                           {{"TARN_TIMEOUT", "100ms"}}, "");
  EXPECT_EQ(offered.out.rfind("w1", 0), 0u) << offered.out;
}

TEST_F(Settings, HelpShowsTheDefaultsNotTheFile) {
  RunResult r = tarn({"workspace", "list", "--help"}, {},
                     "api_url: http://file\noutput: json\nverbose: true\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("(env: TARNELLE_API_URL) (default \"http://127.0.0.1:8080\")\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Output format: table | json | yaml (default \"table\")\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("http://file"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace tarn::testing
