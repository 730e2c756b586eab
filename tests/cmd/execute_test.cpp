// Runs of the command tree in the test process: each run parses into a context
// of its own and writes only to the sinks it is given.

#include <gtest/gtest.h>

#include "cmd/root.h"
#include "support/fake_platform.h"
#include "support/scoped_env.h"

namespace tarn::cmd {
namespace {

using testing::FakePlatform;
using testing::Reply;

class Execute : public ::testing::Test {
 protected:
  void SetUp() override { env.clearProxies(); }

  // One run; its output and diagnostics, and its failure text ("" when none).
  struct Run {
    std::string out, err, failure;
  };
  Run run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--api-url", fake.url()});
    StringSink out, err;
    Status failed = cmd::Execute(args, out, err);
    return {out.data, err.data, failed.failed() ? failed->message() : ""};
  }

  testing::ScopedEnv env;
  FakePlatform fake;
};

// The names under "Available Commands:" in a help text.
std::vector<std::string> listedCommands(const std::string& help) {
  std::vector<std::string> names;
  size_t at = help.find("Available Commands:\n");
  if (at == std::string::npos) return names;
  for (at = help.find('\n', at) + 1; at < help.size() && help.compare(at, 2, "  ") == 0;
       at = help.find('\n', at) + 1) {
    size_t end = help.find(' ', at + 2);
    names.push_back(help.substr(at + 2, end - at - 2));
  }
  return names;
}

TEST_F(Execute, ACommandNamedFirstHasTheHelpTheWholeTreeGivesIt) {
  std::vector<std::string> top = listedCommands(run({"--help"}).out);
  ASSERT_GE(top.size(), 9u);
  for (const std::string& name : top) {
    // `help` finds its topic in the whole tree.
    Run whole = run({"help", name});
    EXPECT_EQ(run({name, "--help"}).out, whole.out) << name;
    for (const std::string& sub : listedCommands(whole.out)) {
      EXPECT_EQ(run({name, sub, "--help"}).out, run({"help", name, sub}).out) << name << " " << sub;
    }
  }
}

TEST_F(Execute, WritesToItsOwnSinks) {
  fake.on("GET", "/workspaces", Reply{200, R"([{"id":"w1","name":"n","status":"online"}])"});
  Run r = run({"workspace", "list", "-o", "json"});
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.out, R"([{"id":"w1","name":"n","status":"online"}])"
                   "\n");
  EXPECT_EQ(r.err, "");

  Run missing = run({"workspace", "inspect", "nope"});
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.failure,
            "workspace inspect: GET " + fake.url() + "/workspaces/nope: HTTP 404 — 404 page not found\n");
}

TEST_F(Execute, NothingParsedCarriesOverToTheNextRun) {
  fake.on("GET", "/workspaces", Reply{200, "[]"});
  EXPECT_EQ(run({"workspace", "list", "-o", "json"}).out, "[]\n");
  EXPECT_EQ(run({"workspace", "list"}).out, "No workspaces found.\n");

  fake.on("POST", "/workspaces", Reply{201, R"({"id":"w1","name":"a"})"});
  ASSERT_EQ(run({"workspace", "create", "-n", "a", "--role", "pm", "--tier", "2"}).failure, "");
  ASSERT_EQ(run({"workspace", "create", "-n", "b"}).failure, "");
  std::vector<testing::Recorded> sent = fake.requests();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[sent.size() - 2].body, R"({"name":"a","role":"pm","tier":2})");
  EXPECT_EQ(sent.back().body, R"({"name":"b"})");
}

}  // namespace
}  // namespace tarn::cmd
