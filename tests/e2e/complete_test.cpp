// What `tarn __complete` answers for the arguments of tarn's own commands: IDs
// from the platform, configuration keys, output formats, and nothing at all when
// the platform cannot answer in time.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace tarn::testing {
namespace {

using Strings = std::vector<std::string>;

const std::string kWorkspaces = "ws-1\talpha (running)\nws-2\tbeta (stopped)\n:nofiles\n";
const std::string kAgents = "ag-1\tscout (workspace ws-1)\nag-2\t(workspace ws-2)\nag-3\n:nofiles\n";

class Completion : public ::testing::Test {
 protected:
  void SetUp() override {
    p.on(
        "GET", "/workspaces",
        {.body =
             R"([{"id":"ws-1","name":"alpha","status":"running"},{"id":"ws-2","name":"beta","status":"stopped"}])"});
    p.on(
        "GET", "/agents",
        {.body =
             R"([{"id":"ag-1","name":"scout","workspace_id":"ws-1"},{"id":"ag-2","workspace_id":"ws-2"},{"id":"ag-3"}])"});
  }

  // `tarn __complete` with `line`, the base URL in TARNELLE_API_URL unless `env` says otherwise.
  RunResult complete(Strings line, RunOptions options = {}) {
    line.insert(line.begin(), "__complete");
    if (!options.env.count("TARNELLE_API_URL")) options.env["TARNELLE_API_URL"] = p.url();
    return runTarn(line, options);
  }

  FakePlatform p;
};

TEST_F(Completion, OffersWhatEachArgumentIs) {
  struct Case {
    Strings line;
    std::string answer;
  };
  const Case cases[] = {
      {{"workspace", "inspect", ""}, kWorkspaces},
      {{"workspace", "delete", "ws-2"}, "ws-2\tbeta (stopped)\n:nofiles\n"},
      {{"workspace", "restart", "-o", "json", "w"}, kWorkspaces},
      {{"workspace", "delegate", ""}, kWorkspaces},
      {{"workspace", "delegate", "ws-1", ""}, kWorkspaces},
      {{"agent", "list", ""}, kWorkspaces},
      {{"agent", "peers", "ws-1"}, "ws-1\talpha (running)\n:nofiles\n"},
      {{"agent", "inspect", ""}, kAgents},
      {{"agent", "send", "ag"}, kAgents},
      // Free text, and anything after the last argument: nothing, not even file names.
      {{"workspace", "delegate", "ws-1", "ws-2", ""}, ":nofiles\n"},
      {{"agent", "send", "ag-1", ""}, ":nofiles\n"},
      {{"workspace", "inspect", "ws-1", ""}, ":nofiles\n"},
      {{"agent", "list", "ws-1", ""}, ":nofiles\n"},
      {{"workspace", "list", ""}, ":nofiles\n"},
      {{"platform", "audit", ""}, ":nofiles\n"},
      {{"workspace", "list", "--jq", ""}, ":nofiles\n"},
      {{"--api-url", ""}, ":nofiles\n"},
      {{"workspace", "create", "--name", ""}, ":nofiles\n"},
      {{"workspace", "create", "--tier=g"}, ":nofiles\n"},
      // Output formats, wherever -o stands.
      {{"-o", ""}, "table\taligned text tables\njson\tJSON\nyaml\tthe same JSON as json\n:nofiles\n"},
      {{"agent", "inspect", "--output", "j"}, "json\tJSON\n:nofiles\n"},
      {{"workspace", "list", "--output=y"}, "--output=yaml\tthe same JSON as json\n:nofiles\n"},
      // The configuration file is still a file name.
      {{"--config", ""}, ":files\n"},
      {{"workspace", "list", "--config=t"}, ":files\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.line));
    expectOut(complete(c.line), c.answer);
  }
  // Without descriptions, the words alone.
  expectOut(
      runTarn({"__completeNoDesc", "workspace", "inspect", ""}, {.env = {{"TARNELLE_API_URL", p.url()}}}),
      "ws-1\nws-2\n:nofiles\n");
}

TEST_F(Completion, AsksTheBaseURLTheCommandWouldUse) {
  FakePlatform other;
  other.on("GET", "/workspaces", {.body = R"([{"id":"ws-9","name":"elsewhere"}])"});
  // --api-url on the line beats the environment, wherever it stands on the line.
  expectOut(complete({"--api-url", other.url(), "workspace", "inspect", ""}), "ws-9\telsewhere\n:nofiles\n");
  expectOut(complete({"workspace", "inspect", "--api-url=" + other.url(), ""}),
            "ws-9\telsewhere\n:nofiles\n");
  // The configuration file's api_url when neither is given, --config on the line included.
  TempDir home;
  std::filesystem::create_directory(home.path() + "/.config");
  std::ofstream(home.path() + "/.config/tarn.yaml") << "api_url: " << other.url() << "\n";
  std::ofstream(home.path() + "/elsewhere.yaml") << "api_url: " << p.url() << "\n";
  RunOptions fromFile{.env = {{"HOME", home.path()}, {"TARNELLE_API_URL", std::nullopt}}};
  expectOut(complete({"agent", "list", ""}, fromFile), "ws-9\telsewhere\n:nofiles\n");
  expectOut(complete({"agent", "list", "--config", home.path() + "/elsewhere.yaml", ""}, fromFile),
            kWorkspaces);
  EXPECT_EQ(targets(other), (Strings{"GET /workspaces", "GET /workspaces", "GET /workspaces"}));
  ASSERT_EQ(p.requests().size(), 1u);
  EXPECT_EQ(p.requests()[0].header("User-Agent").value_or("").rfind("tarn/", 0), 0u);
}

TEST_F(Completion, TheEnvironmentBeatsTheConfigurationFile) {
  TempDir home;
  std::filesystem::create_directory(home.path() + "/.config");
  std::ofstream(home.path() + "/.config/tarn.yaml") << "api_url: http://127.0.0.1:" << refusedPort() << "\n";
  expectOut(complete({"agent", "peers", ""}, {.env = {{"HOME", home.path()}}}), kWorkspaces);
  EXPECT_EQ(targets(p), Strings{"GET /workspaces"});
}

TEST_F(Completion, OffersConfigurationKeys) {
  TempDir home;
  std::filesystem::create_directory(home.path() + "/.config");
  std::ofstream(home.path() + "/.config/tarn.yaml")
      << "server:\n  port: 8080\nAPI_URL: http://x\ncontexts:\n  prod:\n    api_url: https://p\n    token: "
         "s3cr3t9f2c\n";
  RunOptions options{.env = {{"HOME", home.path()}}};
  struct Case {
    Strings line;
    std::string answer;
  };
  const Case cases[] = {
      // The file's keys with their values, then the keys tarn reads, each with a line about it.
      {{"config", "get", ""},
       "api_url\thttp://x\ncontexts.prod.api_url\thttps://p\ncontexts.prod.token\t****\n"
       "server.port\t8080\noutput\toutput format\nverbose\tdiagnostics on standard error\n"
       "parallel\tdelegation requests platform audit keeps in flight\n"
       "threads\tthreads that read and write a list; 1 keeps lists on the calling thread\ncolor\tcolour on a "
       "terminal\n"
       "timeout\tthe time one request may take\ntoken\tbearer token sent to the platform\n"
       "ca_file\tcertificates trusted instead of the system's\n"
       "client_cert\tclient certificate shown to the platform\n"
       "client_key\tprivate key of the client certificate\n"
       "current_context\tcontext used when none is named\n"
       "plugins.pass_token\tplugins find the token in TARNELLE_TOKEN\n"
       "contexts.prod.output\toutput format\n"
       "contexts.prod.ca_file\tcertificates trusted instead of the system's\n"
       "contexts.prod.client_cert\tclient certificate shown to the platform\n"
       "contexts.prod.client_key\tprivate key of the client certificate\n:nofiles\n"},
      {{"config", "set", "s"}, "server.port\t8080\n:nofiles\n"},
      {{"config", "set", "server.port", ""}, ":nofiles\n"},
      // What unset can remove: the file's keys alone.
      {{"config", "unset", ""},
       "api_url\thttp://x\ncontexts.prod.api_url\thttps://p\ncontexts.prod.token\t****\nserver.port\t8080\n"
       ":nofiles\n"},
  };
  for (const Case& c : cases) expectOut(complete(c.line, options), c.answer);
  // The file named by --config on the line, else only the keys tarn reads.
  std::ofstream(home.path() + "/other.json") << R"({"zone": "eu"})";
  expectOut(complete({"config", "get", "--config", home.path() + "/other.json", "z"}, options),
            "zone\teu\n:nofiles\n");
  expectOut(complete({"config", "get", "ti"}), "timeout\tthe time one request may take\n:nofiles\n");
}

TEST_F(Completion, APlatformThatCannotAnswerOffersNothingSilently) {
  FakePlatform bad;
  bad.on("GET", "/workspaces", {.status = 500, .body = "boom"});
  bad.on("GET", "/agents", {.body = "[{\"id\":"});
  SilentListener silent;
  const std::string down = "http://127.0.0.1:" + std::to_string(refusedPort());
  const std::string mute = "http://127.0.0.1:" + std::to_string(silent.port());
  for (const std::string& url : {down, mute, bad.url(), std::string("http://[::1")}) {
    for (const char* command : {"inspect", "send"}) {
      SCOPED_TRACE(url + " " + command);
      Strings line = {command == std::string("send") ? "agent" : "workspace", command, ""};
      auto start = std::chrono::steady_clock::now();
      // -v on the line must not bring the request trace out either.
      line.insert(line.begin(), "-v");
      expectOut(complete(line, {.env = {{"TARNELLE_API_URL", url}}}), ":nofiles\n");
      // The budget is about a second; far below the client's usual 30 seconds.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
  }
}

TEST_F(Completion, ApiOffersKnownPathsWithIDsFromThePlatform) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() + "/notes");
  std::ofstream(dir.path() + "/note.txt") << "x";
  std::ofstream(dir.path() + "/.hidden") << "x";
  struct Case {
    Strings line;
    std::string answer;
  };
  const Case cases[] = {
      // Where a path ends and where it goes on: a shell stops at what both share.
      {{"api", "/wo"}, "/workspaces\n/workspaces/\n:nofiles\n"},
      {{"api", "ag"}, "agents\nagents/\n:nofiles\n"},
      {{"api", "/workspaces/"},
       "/workspaces/ws-1\talpha (running)\n/workspaces/ws-2\tbeta (stopped)\n/workspaces/ws-1/\n"
       "/workspaces/ws-2/\n:nofiles\n"},
      {{"api", "/registry/ws-2"}, "/registry/ws-2/\n:nofiles\n"},
      {{"api", "/agents/"},
       "/agents/ag-1\tscout (workspace ws-1)\n/agents/ag-2\t(workspace ws-2)\n/agents/ag-3\n"
       ":nofiles\n"},
      // Past an ID the rest is known without asking the platform.
      {{"api", "/workspaces/any/d"}, "/workspaces/any/delegations\n/workspaces/any/delegate\n:nofiles\n"},
      {{"api", "/health/"}, ":nofiles\n"},
      {{"api", "/x", ""}, ":nofiles\n"},
      {{"api", "--method", "P"}, "POST\nPUT\nPATCH\n:nofiles\n"},
      {{"api", "/x", "--input", ""}, ":files\n"},
      {{"api", "/x", "-F", "body=@"}, "body=@note.txt\nbody=@notes/\n:nofiles\n"},
      {{"api", "/x", "-F", "body=@notes/"}, ":nofiles\n"},
      {{"api", "/x", "-f", "k=@."}, "k=@.hidden\n:nofiles\n"},
      {{"api", "/x", "-F", "body"}, ":nofiles\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.line));
    expectOut(complete(c.line, {.cwd = dir.path()}), c.answer);
  }
  // Only the IDs being typed are asked for.
  EXPECT_EQ(targets(p), (Strings{"GET /workspaces", "GET /workspaces", "GET /agents"}));
}

}  // namespace
}  // namespace tarn::testing
