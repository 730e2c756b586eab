// The commands that change contexts and remove keys, run as users run them: a
// temporary HOME and working folder per case, and the file they leave checked
// byte for byte.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace tarn::testing {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

constexpr const char* kTwo =
    "contexts:\n"
    "    dev:\n"
    "        api_url: http://127.0.0.1:8080\n"
    "    prod:\n"
    "        api_url: https://prod.example\n"
    "        ca_file: /certs/ca.pem\n"
    "current_context: prod\n";

constexpr const char* kAbsent = "<absent>";

TEST(ContextCommands, ChangeTheFileAndSaySo) {
  struct Case {
    const char* name;
    const char* before;  // the user's tarn.yaml, or kAbsent
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    std::string after;  // with <file> for the file's path; kAbsent: no file
  };
  const std::vector<Case> cases = {
      {"current-context names it", kTwo, {"config", "current-context"}, 0, "prod\n", "", kTwo},
      {"--context selects another",
       kTwo,
       {"--context", "dev", "config", "current-context"},
       0,
       "dev\n",
       "",
       kTwo},
      {"none is in use",
       kAbsent,
       {"config", "current-context"},
       1,
       "",
       "config current-context: no context is in use; choose one with `tarn config use-context NAME`\n",
       kAbsent},
      {"set-context creates one, the file made only now",
       kAbsent,
       {"config", "set-context", "Local", "--api-url", "http://127.0.0.1:9000"},
       0,
       "Context \"local\" created in <file>\n",
       "",
       "contexts:\n    local:\n        api_url: http://127.0.0.1:9000\n"},
      {"set-context changes the keys given and keeps the others",
       kTwo,
       {"config", "set-context", "prod", "--client-cert", "/certs/me.pem", "--ca-file", "/certs/other.pem"},
       0,
       "Context \"prod\" updated in <file>\n",
       "",
       "contexts:\n    dev:\n        api_url: http://127.0.0.1:8080\n    prod:\n"
       "        api_url: https://prod.example\n        ca_file: /certs/other.pem\n"
       "        client_cert: /certs/me.pem\ncurrent_context: prod\n"},
      {"a relative file is kept as the one meant",
       kAbsent,
       {"config", "set-context", "x", "--client-key", "keys/../me.key"},
       0,
       "Context \"x\" created in <file>\n",
       "",
       "contexts:\n    x:\n        client_key: <work>/me.key\n"},
      {"a base URL without its scheme is refused",
       kTwo,
       {"config", "set-context", "dev", "--api-url", "localhost:8080"},
       1,
       "",
       "config set-context: --api-url \"localhost:8080\" is not a URL that begins with http:// or https:// "
       "(did you mean http://localhost:8080?)\n",
       kTwo},
      {"nothing to set",
       kTwo,
       {"config", "set-context", "dev"},
       1,
       "",
       "config set-context: nothing to set; give --api-url, --ca-file, --client-cert or --client-key (a "
       "token "
       "through `tarn auth login --context dev`)\n",
       kTwo},
      {"a name with a dot would nest",
       kTwo,
       {"config", "set-context", "a.b", "--api-url", "http://x"},
       1,
       "",
       "config set-context: \"a.b\" cannot name a context: give a name without dots\n",
       kTwo},
      {"rename-context moves the keys and current_context follows",
       kTwo,
       {"config", "rename-context", "prod", "live"},
       0,
       "Context \"prod\" renamed to \"live\" in <file>; current_context follows it\n",
       "",
       "contexts:\n    dev:\n        api_url: http://127.0.0.1:8080\n    live:\n"
       "        api_url: https://prod.example\n        ca_file: /certs/ca.pem\ncurrent_context: live\n"},
      {"rename-context onto a name in use",
       kTwo,
       {"config", "rename-context", "dev", "PROD"},
       1,
       "",
       "config rename-context: context \"prod\" exists already\n",
       kTwo},
      {"rename-context of an unknown one",
       kTwo,
       {"config", "rename-context", "qa", "test"},
       1,
       "",
       "config rename-context: unknown context \"qa\"; known contexts: dev, prod\n",
       kTwo},
      {"delete-context of another leaves current_context",
       kTwo,
       {"config", "delete-context", "dev"},
       0,
       "Context \"dev\" deleted from <file>\n",
       "",
       "contexts:\n    prod:\n        api_url: https://prod.example\n        ca_file: /certs/ca.pem\n"
       "current_context: prod\n"},
      {"delete-context of the current one clears current_context",
       kTwo,
       {"config", "delete-context", "prod"},
       0,
       "Context \"prod\" deleted from <file>\n"
       "It was the current context: current_context is removed, so no context is in use.\n",
       "",
       "contexts:\n    dev:\n        api_url: http://127.0.0.1:8080\n"},
      {"delete-context of an unknown one",
       kAbsent,
       {"config", "delete-context", "prod"},
       1,
       "",
       "config delete-context: unknown context \"prod\"; the configuration file defines no contexts\n",
       kAbsent},
      {"unset removes a nested key",
       kTwo,
       {"config", "unset", "contexts.PROD.ca_file"},
       0,
       "Unset contexts.PROD.ca_file in <file>\n",
       "",
       "contexts:\n    dev:\n        api_url: http://127.0.0.1:8080\n    prod:\n"
       "        api_url: https://prod.example\ncurrent_context: prod\n"},
      {"unset removes a whole mapping",
       kTwo,
       {"config", "unset", "contexts"},
       0,
       "Unset contexts in <file>\n",
       "",
       "current_context: prod\n"},
      {"unset of what is not there leaves the file untouched",
       "# mine\ncurrent_context: prod\n",
       {"config", "unset", "contexts.prod.token"},
       0,
       "",
       "config unset: contexts.prod.token is not set in <file>; nothing to remove\n",
       "# mine\ncurrent_context: prod\n"},
      {"unset without a file makes none",
       kAbsent,
       {"config", "unset", "output"},
       0,
       "",
       "config unset: output is not set in <file>; nothing to remove\n",
       kAbsent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    TempDir work;
    const std::string file = home.path() + "/.config/tarn.yaml";
    std::filesystem::create_directories(home.path() + "/.config");
    if (std::string(c.before) != kAbsent) std::ofstream(file, std::ios::binary) << c.before;
    auto filled = [&](std::string text) {
      for (auto [mark, value] :
           {std::pair<std::string, std::string>{"<file>", file}, {"<work>", work.path()}}) {
        for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
      }
      return text;
    };
    RunResult r = runTarn(c.args, {.env = {{"HOME", home.path()}}, .cwd = work.path()});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, filled(c.out));
    EXPECT_EQ(r.err, filled(c.err));
    if (c.after == kAbsent)
      EXPECT_FALSE(std::filesystem::exists(file));
    else
      EXPECT_EQ(slurp(file), filled(c.after));
  }
}

// A context that holds a token keeps the file the user's alone, whichever
// command rewrites it.
TEST(ContextCommands, AFileThatHoldsATokenStaysPrivate) {
  TempDir home;
  const std::string file = home.path() + "/.config/tarn.yaml";
  std::filesystem::create_directories(home.path() + "/.config");
  std::ofstream(file) << "contexts:\n  prod:\n    token: abc\n";
  ::chmod(file.c_str(), 0644);
  RunResult r = runTarn({"config", "rename-context", "prod", "live"}, {.env = {{"HOME", home.path()}}});
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(slurp(file), "contexts:\n    live:\n        token: abc\n");
}

// Completion offers the file's contexts to the commands that take one.
TEST(ContextCommands, CompleteContextNames) {
  TempDir home;
  std::filesystem::create_directories(home.path() + "/.config");
  std::ofstream(home.path() + "/.config/tarn.yaml") << kTwo;
  const std::string names = "dev\thttp://127.0.0.1:8080\nprod\thttps://prod.example\n:nofiles\n";
  for (const char* command : {"set-context", "rename-context", "delete-context", "use-context"}) {
    SCOPED_TRACE(command);
    expectOut(runTarn({"__complete", "config", command, ""}, {.env = {{"HOME", home.path()}}}), names);
  }
  expectOut(runTarn({"__complete", "config", "rename-context", "dev", ""}, {.env = {{"HOME", home.path()}}}),
            ":nofiles\n");
}

}  // namespace
}  // namespace tarn::testing
