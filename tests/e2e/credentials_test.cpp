// Tokens and contexts: which token goes where, which context a run uses, and
// that a token never shows in anything tarn writes but `config get token`.

#include <sys/stat.h>
#include <csignal>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e.h"
#include "support/test_ca.h"
#include "support/tls_server.h"

namespace tarn::testing {
namespace {

using Env = std::map<std::string, std::optional<std::string>>;

// Each test points tarn at one or more FakePlatform servers and judges a run by what it printed
// and by the requests the servers recorded, above all their Authorization header. The helper
// tarn() writes the configuration if it is given one, sets HOME and the working folder to
// temporary folders, and hands the rest to runTarn. The configuration stays between the calls of
// one test, so a later call sees what an earlier one, or writeConfig, left behind. Servers
// likewise keep earlier requests, which is why checks look at the last request or count from a
// position noted before the run.
class Credentials : public ::testing::Test {
 protected:
  // Runs tarn with `file` (when not empty) as ~/.config/tarn.yaml, mode 0600.
  RunResult tarn(std::vector<std::string> args, Env extraEnv = {}, const std::string& file = "",
                 RunOptions options = {}) {
    // An empty `file` leaves the present configuration alone; it does not remove it. Tests rely on
    // this to run several commands against one file.
    if (!file.empty()) writeConfig(file);
    options.env["HOME"] = home.path();
    // These come after HOME and after whatever `options` already held, so the variables of the
    // test win. The working folder, in contrast, is always replaced by the temporary one.
    for (auto& [k, v] : extraEnv) options.env[k] = v;
    options.cwd = work.path();
    return runTarn(args, options);
  }

  // The mode is set on each call because an existing file keeps the one it had. A test that wants
  // a file others can read must therefore change the mode after this call.
  void writeConfig(const std::string& text) {
    std::filesystem::create_directories(home.path() + "/.config");
    std::ofstream(userConfig(), std::ios::binary | std::ios::trunc) << text;
    ::chmod(userConfig().c_str(), 0600);
  }

  std::string userConfig() const { return home.path() + "/.config/tarn.yaml"; }

  TempDir home;
  TempDir work;
};

// Where credentials go: for each setup, what every stand-in platform received
// (the Authorization header of each request, or the subject of the client
// certificate on each TLS connection) and what standard error says.
TEST_F(Credentials, GoOnlyWhereTheUserMeantThem) {
  FakePlatform near, prod, other, top;
  for (FakePlatform* p : {&near, &prod, &other, &top}) p->on("GET", "/workspaces", {.body = "[]"});
  top.redirect("GET", "/away/workspaces", 302, other.url() + "/workspaces");
  // Two TLS platforms that ask for a client certificate, the first sending
  // every request on to the second.
  TestCA ca{{"Platform CA", {}, -3600, 86400}};
  TestCA clientCA{{"Client CA", {}, -3600, 86400}};
  TlsServer elsewhere(ca.issue({"elsewhere", {"IP:127.0.0.1"}}), TlsServer::Alpn::http11, "[]");
  TlsServer origin(ca.issue({"origin", {"IP:127.0.0.1"}}), TlsServer::Alpn::http11, "",
                   "HTTP/1.1 302 Found\r\nLocation: " + elsewhere.url() + "/workspaces");
  for (TlsServer* s : {&elsewhere, &origin}) s->askClientCertificate(clientCA, false);
  TempDir keys;
  Identity ops = clientCA.issue({"tarn-ops"});
  writeFile(keys.path() + "/ca.pem", ca.pem());
  writeFile(keys.path() + "/ops.pem", pemOf(ops.cert.get()) + pemOf(ops.key.get()));
  const std::string clientCert = "client_cert: " + keys.path() + "/ops.pem\n";

  struct StandIn {
    const char* name;
    std::function<std::vector<std::string>()> received;
  };
  auto authorizations = [](const FakePlatform& p) {
    std::vector<std::string> out;
    for (const Recorded& r : p.requests()) out.push_back(r.header("Authorization").value_or("(none)"));
    return out;
  };
  auto subjects = [](const TlsServer& s) {
    std::vector<std::string> out = s.clientSubjects();
    for (std::string& subject : out) subject = subject.empty() ? "(none)" : subject;
    return out;
  };
  const StandIn standIns[] = {
      {"near", [&] { return authorizations(near); }},   {"prod", [&] { return authorizations(prod); }},
      {"other", [&] { return authorizations(other); }}, {"top", [&] { return authorizations(top); }},
      {"origin", [&] { return subjects(origin); }},     {"elsewhere", [&] { return subjects(elsewhere); }},
  };

  const std::string prodContext = "current_context: prod\ncontexts:\n  prod:\n    api_url: " + prod.url() +
                                  "\n    token: prod-token\n";
  const std::string toUser =
      "; name the platform with --api-url, TARNELLE_API_URL or a context in "
      "~/.config/tarn.yaml\n";
  struct Case {
    const char* name;
    std::string userFile;     // ~/.config/tarn.yaml, when not empty
    std::string workingFile;  // ./tarn.yaml, when not empty
    std::vector<std::string> args;
    Env env;
    std::string received;  // "<stand-in>: <what each request carried>", one line each
    std::string err;
  };
  const Case cases[] = {
      {"a working-folder file cannot aim the variable's token",
       "",
       "api_url: " + near.url() + "\n",
       {},
       {{"TARNELLE_TOKEN", "env-token"}},
       "near: (none)\n",
       "warning: not sending the token from TARNELLE_TOKEN to " + near.url() + " (api_url from ./tarn.yaml)" +
           toUser},
      {"nor through a context of its own",
       "",
       "current_context: dev\ncontexts:\n  dev:\n    api_url: " + near.url() + "\n",
       {},
       {{"TARNELLE_TOKEN", "env-token"}},
       "near: (none)\n",
       "warning: not sending the token from TARNELLE_TOKEN to " + near.url() +
           " (api_url of context dev from ./tarn.yaml)" + toUser},
      {"a working-folder file's own credentials are ignored",
       "",
       "api_url: " + near.url() + "\ntoken: planted\ncontexts:\n  dev:\n    client_cert: x.pem\n",
       {},
       {},
       "near: (none)\n",
       "warning: ./tarn.yaml is in the working folder, so its token and contexts.dev.client_cert are "
       "ignored; "
       "name it with --config to trust it\n"},
      {"named with --config it is trusted",
       "",
       "api_url: " + near.url() + "\ntoken: planted\n",
       {"--config", "tarn.yaml"},
       {},
       "near: Bearer planted\n",
       ""},
      {"the option names the platform for the variable's token",
       "",
       "api_url: " + near.url() + "\n",
       {"--api-url", other.url()},
       {{"TARNELLE_TOKEN", "env-token"}},
       "other: Bearer env-token\n",
       ""},
      {"a leftover variable does not take a context's token",
       prodContext,
       "",
       {},
       {{"TARNELLE_API_URL", other.url()}},
       "other: (none)\n",
       "warning: TARNELLE_API_URL (" + other.url() + ") overrides context \"prod\" (" + prod.url() +
           "); its token is not sent there\n"},
      {"nor does --api-url",
       prodContext,
       "",
       {"--api-url", other.url()},
       {},
       "other: (none)\n",
       "warning: --api-url (" + other.url() + ") overrides context \"prod\" (" + prod.url() +
           "); its token is not sent there\n"},
      {"the context's origin written otherwise is still its own",
       prodContext,
       "",
       {},
       {{"TARNELLE_API_URL", "HTTP://127.0.0.1:" + std::to_string(prod.port())}},
       "prod: Bearer prod-token\n",
       ""},
      {"a top-level token belongs to the api_url beside it",
       "api_url: " + top.url() + "\ntoken: top-token\n",
       "",
       {},
       {{"TARNELLE_API_URL", other.url()}},
       "other: (none)\n",
       "warning: TARNELLE_API_URL (" + other.url() + ") overrides api_url in " + userConfig() + " (" +
           top.url() + "); its token is not sent there\n"},
      {"a token stored alone goes where the base URL points",
       "token: top-token\n",
       "",
       {"--api-url", other.url()},
       {},
       "other: Bearer top-token\n",
       ""},
      {"the variable's token goes where the user points",
       prodContext,
       "",
       {},
       {{"TARNELLE_TOKEN", "env-token"}, {"TARNELLE_API_URL", other.url()}},
       "other: Bearer env-token\n",
       ""},
      {"a redirect to another origin drops the token",
       "",
       "",
       {"--api-url", top.url() + "/away"},
       {{"TARNELLE_TOKEN", "env-token"}},
       "other: (none)\ntop: Bearer env-token\n",
       ""},
      {"a redirect to another origin drops the client certificate",
       "api_url: " + origin.url() + "\n" + clientCert,
       "",
       {},
       {},
       "origin: /CN=tarn-ops\nelsewhere: (none)\n",
       ""},
      {"a context's client certificate stays with it",
       "current_context: secure\ncontexts:\n  secure:\n    api_url: " + origin.url() + "\n    " + clientCert,
       "",
       {},
       {{"TARNELLE_API_URL", elsewhere.url()}},
       "elsewhere: (none)\n",
       "warning: TARNELLE_API_URL (" + elsewhere.url() + ") overrides context \"secure\" (" + origin.url() +
           "); its client certificate is not sent there\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(userConfig());
    if (!c.userFile.empty()) writeConfig(c.userFile);
    const std::string workingFile = work.path() + "/tarn.yaml";
    std::filesystem::remove(workingFile);
    if (!c.workingFile.empty()) {
      writeFile(workingFile, c.workingFile);
      ::chmod(workingFile.c_str(), 0600);
    }
    std::vector<size_t> before;
    for (const StandIn& s : standIns) before.push_back(s.received().size());
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"workspace", "list"});
    Env env = c.env;
    env.insert({"SSL_CERT_FILE", keys.path() + "/ca.pem"});
    expectOut(tarn(args, env), "No workspaces found.\n", c.err);
    std::string received;
    for (size_t i = 0; i < std::size(standIns); ++i) {
      std::vector<std::string> all = standIns[i].received();
      for (size_t n = before[i]; n < all.size(); ++n)
        received += std::string(n == before[i] ? standIns[i].name + std::string(": ") : ", ") + all[n] +
                    (n + 1 == all.size() ? "\n" : "");
    }
    EXPECT_EQ(received, c.received);
  }
}

// Every file below `dir`, with its contents.
std::map<std::string, std::string> filesBelow(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    // Folders and special files are skipped, since reading something like a FIFO could block. The
    // full path serves as the key so that a caller can recognise the configuration file among the
    // results.
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    out[entry.path().string()] = text.str();
  }
  return out;
}

TEST_F(Credentials, WritersLeaveAWorkingFolderFileAlone) {
  const std::string workingFile = work.path() + "/tarn.yaml";
  const std::string withContext =
      "current_context: dev\ncontexts:\n  dev:\n    api_url: http://127.0.0.1:1\n";
  writeFile(workingFile, withContext);
  const std::string refusal =
      "context \"dev\" is defined in " + workingFile +
      ", a file of the working folder, which tarn never writes; name it with --config to "
      "write it there\n";
  expectErr(tarn({"config", "use-context", "dev"}), 1, "config use-context: " + refusal);
  expectErr(tarn({"auth", "login", "--with-token"}, {}, "", {.input = "tok-1234\n"}), 1,
            "auth login: " + refusal);
  // Nothing to remove makes no file, which would come first in the search.
  expectOut(tarn({"auth", "logout"}), "No token of context dev is stored in " + userConfig() + "\n");
  EXPECT_FALSE(std::filesystem::exists(userConfig()));

  writeFile(workingFile, "api_url: http://127.0.0.1:1\n");
  expectOut(tarn({"auth", "login", "--with-token", "--no-check"}, {}, "", {.input = "login-token-1234\n"}),
            "Stored the top-level token (****1234) in " + userConfig() + "\n",
            "warning: " + workingFile + " is not read any more: " + userConfig() + " comes first\n");
  expectOut(tarn({"auth", "logout"}), "Removed the top-level token from " + userConfig() + "\n");
  EXPECT_EQ(filesBelow(work.path()),
            (std::map<std::string, std::string>{{workingFile, "api_url: http://127.0.0.1:1\n"}}));

  // Named with --config, the same file is the user's choice.
  writeFile(workingFile, withContext);
  expectOut(tarn({"--config", "tarn.yaml", "config", "use-context", "dev"}),
            "Switched to context \"dev\" in tarn.yaml\n");
}

TEST_F(Credentials, ContextCommandsSayWhatOverridesTheContext) {
  FakePlatform other;
  writeConfig(
      "current_context: dev\ncontexts:\n  dev:\n    api_url: http://127.0.0.1:1\n"
      "  prod:\n    api_url: https://prod.example\n    token: prod-token\n");
  const Env leftover = {{"TARNELLE_API_URL", other.url()}};
  expectOut(
      tarn({"config", "contexts"}, leftover),
      "CURRENT  NAME  API URL\n*        dev   http://127.0.0.1:1\n         prod  https://prod.example\n",
      "warning: TARNELLE_API_URL (" + other.url() + ") overrides context \"dev\" (http://127.0.0.1:1)\n");
  // Said once: start-up's warning about the token already names the override.
  RunResult r = tarn({"--context", "prod", "config", "contexts", "-o", "json"}, leftover);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "warning: TARNELLE_API_URL (" + other.url() +
                       ") overrides context \"prod\" (https://prod.example); its token is not sent there\n");
  expectOut(
      tarn({"config", "use-context", "prod"}, {{"TARN_CONTEXT", "dev"}, {"TARNELLE_API_URL", other.url()}}),
      "Switched to context \"prod\" in " + userConfig() + "\n",
      "warning: TARN_CONTEXT (dev) overrides current_context \"prod\"\n"
      "warning: TARNELLE_API_URL (" +
          other.url() + ") overrides context \"prod\" (https://prod.example)\n");
  // The same URL given again overrides nothing.
  expectOut(tarn({"--context", "dev", "--api-url", "http://127.0.0.1:1", "config", "use-context", "dev"}),
            "Switched to context \"dev\" in " + userConfig() + "\n");
  EXPECT_TRUE(other.requests().empty());
}

// A token that is not one word of visible characters would add headers of its
// own to every request: refused wherever it comes from, before anything is sent.
TEST_F(Credentials, HostileTokensAreRefusedBeforeAnythingIsSent) {
  FakePlatform p;
  p.on("GET", "/workspaces", {.body = "[]"});
  const std::string refusedAs = "; a token is one word of visible characters\n";
  struct Case {
    std::string token;  // as the variable or standard input holds it
    std::string yaml;   // the same in a double-quoted YAML scalar
    std::string what;
  };
  const Case cases[] = {
      {"tokA\r\nX-Injected: yes", "tokA\\r\\nX-Injected: yes", "a carriage return"},
      {"tokA\nX-Injected: yes", "tokA\\nX-Injected: yes", "a line feed"},
      {std::string("tok\0A", 5), "tok\\0A", "a NUL byte"},
      {"tok\tA", "tok\\tA", "a tab"},
      {"Bearer tokA", "Bearer tokA", "a blank"},
      {"tok\x1b[2JA", "tok\\e[2JA", "the control character \"\\x1b\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    if (c.token.find('\0') == std::string::npos) {
      expectErr(tarn({"--api-url", p.url(), "workspace", "list"}, {{"TARNELLE_TOKEN", c.token}}), 1,
                "workspace list: the token from TARNELLE_TOKEN holds " + c.what + refusedAs);
    }
    writeConfig("api_url: " + p.url() + "\ntoken: \"" + c.yaml + "\"\n");
    expectErr(tarn({"workspace", "list"}), 1,
              "workspace list: the token from token in " + userConfig() + " holds " + c.what + refusedAs);
    std::filesystem::remove(userConfig());
    // One line, its line end taken off: what stays must be the one word.
    expectErr(tarn({"auth", "login", "--with-token"}, {}, "", {.input = c.token + "\n"}), 1,
              "auth login: the token from standard input holds " + c.what + refusedAs);
    EXPECT_FALSE(std::filesystem::exists(userConfig()));
  }
  EXPECT_TRUE(p.requests().empty());
  expectOut(tarn({"auth", "login", "--with-token", "--no-check"}, {}, "", {.input = " tok-crlf-1234 \r\n"}),
            "Stored the top-level token (****1234) in " + userConfig() + "\n");
  expectOut(tarn({"config", "get", "token"}), "tok-crlf-1234\n");
}

TEST_F(Credentials, SecretsAreMaskedInEveryListing) {
  // Of two keys that fold to one, the later in byte order is the setting; the
  // file still holds the other.
  writeConfig(
      "api_url: https://alice:toppass77@top.example\nTOKEN: tokB-secret-0002\ntoken: tokA-secret-0001\n"
      "current_context: dev\ncontexts:\n  dev:\n    api_url: https://bob:ctxpass99@dev.example\n"
      "    TOKEN: tokD-secret-0004\n    Token: tokC-secret-0003\n");
  const Env leftover = {{"TARNELLE_API_URL", "https://eve:envpass55@env.example"}};
  struct Case {
    std::vector<std::string> args;
    std::string shows;  // what the listing shows in place of a secret
  };
  const Case cases[] = {
      {{"config", "list"}, "map[dev:map[api_url:https://bob:****@dev.example token:****0003]]"},
      {{"config", "view"}, "    TOKEN: ****0004\n"},
      {{"config", "contexts"}, "dev   https://bob:****@dev.example"},
      {{"config", "contexts", "-o", "json"}, "\"api_url\":\"https://bob:****@dev.example\""},
      {{"__complete", "--context", ""}, "dev\thttps://bob:****@dev.example\n"},
      {{"__complete", "config", "get", ""}, "api_url\thttps://alice:****@top.example\n"},
      {{"auth", "status"}, "Token:     ****0003"},
      {{"auth", "status", "-o", "json"}, "\"platform\":\"https://eve:xxxxx@env.example\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    RunResult r = tarn(c.args, leftover);
    EXPECT_NE(r.out.find(c.shows), std::string::npos) << r.out;
    for (const char* secret : {"toppass77", "ctxpass99", "envpass55", "tokA-", "tokB-", "tokC-", "tokD-"}) {
      EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
    }
  }
  std::filesystem::remove(userConfig());
  expectOut(tarn({"config", "view"}, leftover),
            "No config file in use. Set one with --config or tarn config init.\n\n"
            "Active env vars starting with TARNELLE_ or TARN_:\n   "
            "TARNELLE_API_URL=https://eve:****@env.example\n");
}

// The two results in parentheses keep apart a server that was never called and one that was called
// without the header. Otherwise a run that sent nothing could pass for one that correctly sent no
// token.
std::string lastAuthorization(const FakePlatform& p) {
  std::vector<Recorded> all = p.requests();
  if (all.empty()) return "(no request)";
  return all.back().header("Authorization").value_or("(none)");
}

TEST_F(Credentials, TokenSourcesHighestFirst) {
  FakePlatform dev, top;
  for (FakePlatform* p : {&dev, &top}) p->on("GET", "/workspaces", {.body = "[]"});
  // `dev` has its own address and token, while `bare` has only an address. That makes it possible
  // to tell a token taken from the context from one taken from the top level.
  const std::string twoContexts = "token: top-token\napi_url: " + top.url() +
                                  "\ncontexts:\n  dev:\n    api_url: " + dev.url() +
                                  "\n    token: dev-token\n  bare:\n    api_url: " + top.url() + "\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Env env;
    std::string file;
    const FakePlatform* called;
    std::string authorization;
  };
  // The order under test is variable, then selected context, then top level. Each case names the
  // server that should be called as well as the header, since a context changes both. The last
  // case has a token that YAML reads as a number, which must still be sent digit for digit.
  const std::vector<Case> cases = {
      {"nothing configured sends no header", {}, {}, "api_url: " + top.url() + "\n", &top, "(none)"},
      {"the file's top-level token", {}, {}, twoContexts, &top, "Bearer top-token"},
      {"the selected context's token beats the top level",
       {"--context", "dev"},
       {},
       twoContexts,
       &dev,
       "Bearer dev-token"},
      {"a context without a token falls back to the top level",
       {"--context", "bare"},
       {},
       twoContexts,
       &top,
       "Bearer top-token"},
      {"the variable beats the context",
       {"--context", "dev"},
       {{"TARNELLE_TOKEN", "env-token"}},
       twoContexts,
       &dev,
       "Bearer env-token"},
      {"an empty variable counts as unset",
       {"--context", "dev"},
       {{"TARNELLE_TOKEN", ""}},
       twoContexts,
       &dev,
       "Bearer dev-token"},
      {"a token written as digits is still text",
       {},
       {},
       "api_url: " + top.url() + "\ntoken: 12345\n",
       &top,
       "Bearer 12345"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"workspace", "list"});
    expectOut(tarn(args, c.env, c.file), "No workspaces found.\n");
    EXPECT_EQ(lastAuthorization(*c.called), c.authorization);
  }
}

TEST_F(Credentials, ContextsAndTheirPrecedence) {
  FakePlatform flag, variable, staging, top;
  for (FakePlatform* p : {&flag, &variable, &staging, &top}) p->on("GET", "/workspaces", {.body = "[]"});
  // The staging context sets output to json and the top level to table, so the printed form shows
  // which of them was used. `Empty` sets nothing and is selected in lower case below, so both
  // address and output fall back to the top level.
  const std::string file = "api_url: " + top.url() +
                           "\noutput: table\ncurrent_context: staging\ncontexts:\n" +
                           "  staging:\n    api_url: " + staging.url() + "\n    output: json\n" +
                           "  Empty: {}\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Env env;
    const FakePlatform* called;
    std::string origin;
    std::string out;
  };
  const std::string fromContext = "from context staging in " + userConfig();
  // Each setting is resolved by itself. Overriding the address by option or variable leaves the
  // context selected, so those cases still print the context's JSON although another server
  // answers.
  const std::vector<Case> cases = {
      {"current_context selects", {}, {}, &staging, fromContext, "[]\n"},
      {"the option beats the context", {"--api-url", flag.url()}, {}, &flag, "from --api-url", "[]\n"},
      {"the variable beats the context",
       {},
       {{"TARNELLE_API_URL", variable.url()}},
       &variable,
       "from TARNELLE_API_URL",
       "[]\n"},
      {"TARN_CONTEXT beats current_context",
       {},
       {{"TARN_CONTEXT", "empty"}},
       &top,
       "from api_url in " + userConfig(),
       "No workspaces found.\n"},
      {"--context beats TARN_CONTEXT, names in any case",
       {"--context", "STAGING"},
       {{"TARN_CONTEXT", "empty"}},
       &staging,
       fromContext,
       "[]\n"},
      {"--output beats the context's output",
       {"-o", "table"},
       {},
       &staging,
       fromContext,
       "No workspaces found.\n"},
  };
  writeConfig(file);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"workspace", "list", "-v"});
    // Several cases call the staging server, so its total keeps growing. Only the difference tells
    // whether this run made exactly one request.
    size_t before = c.called->requests().size();
    RunResult r = tarn(args, c.env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    // Only the first line of the debug output is compared. If there is no line break, find gives
    // npos, adding 1 wraps to 0, and the empty string fails the comparison.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              "DEBUG base URL " + c.called->url() + " (" + c.origin + ")\n");
    EXPECT_EQ(c.called->requests().size(), before + 1);
  }
}

// A mistyped context must stop the run before any request, or the command could act on the wrong
// platform with the wrong token. The message says where the name came from, because the option,
// the variable and the file are corrected in different places.
TEST_F(Credentials, UnknownContextNamesTheKnownOnesAndSendsNothing) {
  FakePlatform p;
  writeConfig("api_url: " + p.url() + "\ncontexts:\n  dev: {api_url: " + p.url() +
              "}\n  prod: {api_url: " + p.url() + "}\n");
  expectErr(tarn({"--context", "qa", "workspace", "list"}), 1,
            "workspace list: unknown context \"qa\" (from --context); known contexts: dev, prod\n");
  expectErr(
      tarn({"platform", "audit"}, {{"TARN_CONTEXT", "qa"}}), 1,
      "platform audit: audit workspaces: unknown context \"qa\" (from TARN_CONTEXT); known contexts: dev, "
      "prod\n");
  writeConfig("api_url: " + p.url() + "\ncurrent_context: gone\n");
  expectErr(tarn({"agent", "list"}), 1,
            "agent list: unknown context \"gone\" (from current_context in " + userConfig() +
                "); the configuration file defines no contexts\n");
  // This covers all three failed runs at once: none of them may have reached the server.
  EXPECT_TRUE(p.requests().empty());
  // The commands that repair the file still work.
  expectOut(tarn({"config", "get", "current_context"}), "gone\n");
}

TEST_F(Credentials, ContextsListedAndSwitched) {
  expectOut(tarn({"config", "contexts"}),
            "No contexts defined. Add one with `tarn config set contexts.<name>.api_url <url>`.\n");
  writeConfig(
      "current_context: dev\ntoken: top-secret-token-0001\ncontexts:\n  dev:\n    api_url: "
      "http://127.0.0.1:1\n"
      "    token: dev-secret-token-0002\n  prod:\n    api_url: https://prod.example\n");
  expectOut(tarn({"config", "contexts"}),
            "CURRENT  NAME  API URL\n"
            "*        dev   http://127.0.0.1:1\n"
            "         prod  https://prod.example\n");
  // The mark follows the context in effect, not the one stored. The file still says dev, but the
  // option makes prod the current one for this run.
  expectOut(tarn({"--context", "prod", "config", "contexts", "-o", "json"}),
            "[{\"name\":\"dev\",\"api_url\":\"http://127.0.0.1:1\",\"current\":false},"
            "{\"name\":\"prod\",\"api_url\":\"https://prod.example\",\"current\":true}]\n");

  expectOut(tarn({"config", "use-context", "prod"}),
            "Switched to context \"prod\" in " + userConfig() + "\n");
  expectOut(tarn({"config", "get", "current_context"}), "prod\n");
  // The rest of the file, tokens included, survives the rewrite, and the file stays private.
  expectOut(tarn({"config", "get", "contexts.dev.token"}), "dev-secret-token-0002\n");
  struct stat st {};
  // Switching rewrites a file that holds tokens, so the new file must again be readable by its
  // owner alone.
  ASSERT_EQ(::stat(userConfig().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Completion offers the names, with their base URLs.
  expectOut(tarn({"__complete", "--context", ""}),
            "dev\thttp://127.0.0.1:1\nprod\thttps://prod.example\n:nofiles\n");
  // The typed prefix narrows the offer to prod. The last line, :nofiles, is printed whether or not
  // a prefix was given.
  expectOut(tarn({"__complete", "config", "use-context", "p"}), "prod\thttps://prod.example\n:nofiles\n");
  expectErr(tarn({"config", "use-context", "qa"}), 1,
            "config use-context: unknown context \"qa\"; known contexts: dev, prod\n");
  // The failed switch must leave the earlier choice in place.
  expectOut(tarn({"config", "get", "current_context"}), "prod\n");
}

// A token belongs to the scheme, host and port it was meant for. Following a redirect to another
// origin is allowed and the command succeeds, but the header has to be dropped on the way.
TEST_F(Credentials, RedirectKeepsTheTokenOnlyOnItsOrigin) {
  FakePlatform origin, elsewhere;
  elsewhere.on("GET", "/workspaces", {.body = "[]"});
  origin.on("GET", "/workspaces", {.body = "[]"});
  origin.redirect("GET", "/moved/workspaces", 302, "/workspaces");
  origin.redirect("GET", "/away/workspaces", 302, elsewhere.url() + "/workspaces");
  // "localhost" is another host than 127.0.0.1, though the same machine.
  origin.redirect("GET", "/renamed/workspaces", 307,
                  "http://localhost:" + std::to_string(origin.port()) + "/workspaces");
  struct Case {
    const char* name;
    std::string path;
    const FakePlatform* landed;
    std::string authorization;
  };
  const Case cases[] = {
      {"same origin keeps it", "/moved", &origin, "Bearer redirect-token"},
      {"another port drops it", "/away", &elsewhere, "(none)"},
      {"another host name drops it", "/renamed", &origin, "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This is the index of the first request the run will make to `origin`. The first case adds
    // two requests, 0 being redirected and 1 the landing, so the next case starts at 2. Reading
    // at(before) therefore checks the first hop, and the last request checks the landing.
    size_t before = origin.requests().size();
    // The path is part of the base address, so the command's own /workspaces is appended to it and
    // meets one of the redirects registered above.
    RunResult r = tarn({"--api-url", origin.url() + c.path, "workspace", "list"},
                       {{"TARNELLE_TOKEN", "redirect-token"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(origin.requests().at(before).header("Authorization").value_or(""), "Bearer redirect-token");
    EXPECT_EQ(lastAuthorization(*c.landed), c.authorization);
  }
}

// Over plain HTTP anyone on the way could read the token, so the refusal must come before the
// request. It depends on having a token to send: without one the same kind of address is tried
// normally.
TEST_F(Credentials, PlainHttpRefusedButForLoopback) {
  FakePlatform p;
  p.on("GET", "/workspaces", {.body = "[]"});
  const Env token = {{"TARNELLE_TOKEN", "plain-token"}};
  for (const std::string host : {"platform.invalid", "10.0.0.7", "[2001:db8::1]"}) {
    SCOPED_TRACE(host);
    // The message shows an IPv6 host without its brackets. For the 13 characters of the bracketed
    // address, substr(1, 11) gives the 11 between them.
    std::string shownHost = host.front() == '[' ? host.substr(1, host.size() - 2) : host;
    expectErr(tarn({"--api-url", "http://" + host + ":8080", "workspace", "list", "-v"}, token), 1,
              "workspace list: refusing to send the token over plain HTTP to " + shownHost + "; use https\n");
  }
  // Without a token nothing is refused; with one, loopback hosts are fine.
  EXPECT_NE(tarn({"--api-url", "http://platform.invalid", "workspace", "list"}).err.find("no such host"),
            std::string::npos);
  for (const std::string& url : {p.url(), "http://localhost:" + std::to_string(p.port())}) {
    SCOPED_TRACE(url);
    expectOut(tarn({"--api-url", url, "workspace", "list"}, token), "No workspaces found.\n");
    EXPECT_EQ(lastAuthorization(p), "Bearer plain-token");
  }
}

// A refusal by the server is hard to act on without knowing which token went out, so 401 and 403
// add its source, or say that none was sent. A 404 has nothing to do with the token and gets no
// such note.
TEST_F(Credentials, RefusedCredentialSaysWhichWasSent) {
  FakePlatform p;
  p.on("GET", "/workspaces", {.status = 401, .body = "{\"error\":\"unauthorized\"}"});
  p.on("GET", "/agents", {.status = 403, .body = "forbidden"});
  p.on("GET", "/workspaces/ws-1", {.status = 404, .body = "nope"});
  const std::string url = p.url();
  struct Case {
    std::vector<std::string> args;
    Env env;
    std::string err;
  };
  const Case cases[] = {
      {{"workspace", "list"},
       {},
       "workspace list: GET " + url +
           "/workspaces: HTTP 401 — {\"error\":\"unauthorized\"} (no token was sent; see tarn auth login)\n"},
      {{"agent", "list"},
       {{"TARNELLE_TOKEN", "t"}},
       "agent list: GET " + url + "/agents: HTTP 403 — forbidden (sent the token from TARNELLE_TOKEN)\n"},
      {{"workspace", "inspect", "ws-1"},
       {{"TARNELLE_TOKEN", "t"}},
       "workspace inspect: GET " + url + "/workspaces/ws-1: HTTP 404 — nope\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // The global option goes in front of the command words.
    args.insert(args.begin(), {"--api-url", url});
    expectErr(tarn(args, c.env), 1, c.err);
  }
  // The cases above ran without a configuration file. This one needs it, because both the address
  // and the token now come from the context, and the note must name the context and the file.
  writeConfig("contexts:\n  dev:\n    api_url: " + url + "\n    token: t\n");
  expectErr(tarn({"--context", "dev", "workspace", "list"}), 1,
            "workspace list: GET " + url +
                "/workspaces: HTTP 401 — {\"error\":\"unauthorized\"} (sent the token "
                "from context dev in " +
                userConfig() + ")\n");
}

TEST_F(Credentials, TokenInAFileOthersCanReadIsWarnedAbout) {
  FakePlatform p;
  p.on("GET", "/workspaces", {.body = "[]"});
  writeConfig("api_url: " + p.url() + "\ntoken: file-token\n");
  ::chmod(userConfig().c_str(), 0644);
  // The warning doesn't stop the command: the token is still sent and the status is 0.
  RunResult r = tarn({"workspace", "list"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "warning: " + userConfig() + " holds a token that others can read; chmod 600 " +
                       userConfig() + "\n");
  // A token from the variable is not the file's.
  expectOut(tarn({"workspace", "list"}, {{"TARNELLE_TOKEN", "env-token"}}), "No workspaces found.\n");
}

TEST_F(Credentials, TheTokenShowsNowhereButConfigGet) {
  const std::string token = "tk-RECOGNISABLE-7f3c9a";
  FakePlatform p;
  p.on("GET", "/workspaces", {.status = 401, .body = "{\"error\":\"no\"}"});
  p.on("GET", "/agents", {.body = "[]"});
  p.redirect("GET", "/health", 302, "/elsewhere");
  const std::string file = "api_url: " + p.url() + "\ntoken: " + token +
                           "\ncontexts:\n  dev:\n    api_url: " + p.url() + "\n    token: " + token + "\n";
  const std::vector<std::vector<std::string>> runs = {
      {"workspace", "list", "-v"},
      {"agent", "list", "-v"},
      {"platform", "health", "-v"},
      {"--context", "dev", "auth", "status", "-v"},
      {"config", "list"},
      {"config", "view"},
      {"--context", "dev", "config", "contexts"},
      {"config", "set", "token", token},
      {"config", "set", "contexts.dev.token", token},
      {"--help"},
      {"auth", "--help"},
      {"__complete", "config", "get", ""},
      {"__complete", "--context", ""},
      {"--context", "nope", "workspace", "list"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args.back());
    writeConfig(file);
    ::chmod(userConfig().c_str(), 0644);  // for the warning, which names the file
    RunResult r = tarn(args);
    EXPECT_EQ(r.out.find(token), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(token), std::string::npos) << r.err;
  }
  // The environment listing of `config view`, and the login's echo of what it stored.
  std::filesystem::remove(userConfig());
  RunResult view = tarn({"config", "view"}, {{"TARNELLE_TOKEN", token}});
  EXPECT_NE(view.out.find("   TARNELLE_TOKEN=****3c9a\n"), std::string::npos);
  EXPECT_EQ(view.out.find(token), std::string::npos);
  RunResult login = tarn({"auth", "login", "--with-token", "--no-check"}, {}, "", {.input = token + "\n"});
  EXPECT_EQ(login.status, 0) << login.err;
  EXPECT_EQ(login.out.find(token), std::string::npos) << login.out;
  // Nothing else tarn leaves behind holds it: no lock, no temporary file.
  for (const auto& [path, text] : filesBelow(home.path())) {
    if (path != userConfig()) {
      EXPECT_EQ(text.find(token), std::string::npos) << path;
    }
  }
  for (const auto& [path, text] : filesBelow(work.path()))
    EXPECT_EQ(text.find(token), std::string::npos) << path;
  expectOut(tarn({"config", "get", "token"}), token + "\n");
}

TEST_F(Credentials, AuthLoginStatusLogout) {
  FakePlatform p;
  p.on("GET", "/workspaces", {.body = "[]"});
  writeConfig("api_url: " + p.url() + "\ncontexts:\n  dev:\n    api_url: " + p.url() + "\n");
  ::chmod(userConfig().c_str(), 0644);

  RunResult none = tarn({"auth", "status"});
  // Having no token counts as failure, so scripts can test for it. The report still goes to
  // standard output with only the reason on standard error, and the server is not asked.
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "Platform:  " + p.url() + " (from api_url in " + userConfig() +
                          ")\nContext:   none\nToken:     none\n");
  EXPECT_EQ(none.err, "auth status: no token; see tarn auth login\n");
  EXPECT_TRUE(p.requests().empty());

  // The blanks before the token and the line break after it must not become part of it, as pasted
  // text often carries them. With --context the token goes into that context.
  expectOut(tarn({"--context", "dev", "auth", "login", "--with-token"}, {}, "",
                 {.input = "  dev-login-token-1234\n"}),
            "Stored the token of context dev (****1234) in " + userConfig() + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(userConfig().c_str(), &st), 0);
  // The file was made readable by others above, before it held a token. Storing one has to tighten
  // the mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  expectOut(tarn({"config", "get", "contexts.dev.token"}), "dev-login-token-1234\n");
  // Without a context the token goes to the top level, and input that ends without a line break is
  // accepted.
  expectOut(tarn({"auth", "login", "--with-token"}, {}, "", {.input = "top-login-token-5678"}),
            "Stored the top-level token (****5678) in " + userConfig() + "\n");

  expectOut(tarn({"--context", "dev", "auth", "status"}),
            "Platform:  " + p.url() + " (from context dev in " + userConfig() +
                ")\nContext:   dev (from --context)\nToken:     ****1234 (from context dev in " +
                userConfig() + ")\nAccepted:  yes\n");
  EXPECT_EQ(lastAuthorization(p), "Bearer dev-login-token-1234");
  // Registering the same path again changes the answer from here on, which makes the token stored
  // a moment ago look expired.
  p.on("GET", "/workspaces", {.status = 401, .body = "expired"});
  RunResult refused = tarn({"auth", "status"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("Accepted:  no\n"), std::string::npos) << refused.out;
  EXPECT_EQ(refused.err, "auth status: GET " + p.url() +
                             "/workspaces: HTTP 401 — expired (sent the token from token in " + userConfig() +
                             ")\n");

  expectOut(tarn({"--context", "dev", "auth", "logout"}),
            "Removed the token of context dev from " + userConfig() + "\n");
  // Logging out twice is no error: the second run finds nothing to remove and says so.
  expectOut(tarn({"--context", "dev", "auth", "logout"}),
            "No token of context dev is stored in " + userConfig() + "\n");
  // Removing the context's token must leave the top-level one alone.
  expectOut(tarn({"config", "get", "token"}), "top-login-token-5678\n");

  // Once the blanks are stripped nothing is left, which counts as no token. Storing an empty value
  // instead would replace a working one.
  expectErr(tarn({"auth", "login", "--with-token"}, {}, "", {.input = " \n"}), 1,
            "auth login: no token given\n");
  expectErr(tarn({"auth", "login"}), 1,
            "auth login: standard input is not a terminal; pipe the token in with --with-token\n");
  expectErr(tarn({"--context", "qa", "auth", "login", "--with-token"}, {}, "", {.input = "x"}), 1,
            "auth login: unknown context \"qa\" (from --context); known contexts: dev\n");
}

TEST_F(Credentials, AuthLoginChecksTheTokenWithItsPlatformFirst) {
  FakePlatform prod, other;
  prod.onEach("GET", "/workspaces", {{.status = 401, .body = "expired"}, {.body = "[]"}});
  writeConfig("contexts:\n  prod:\n    api_url: " + prod.url() + "\n");
  const RunOptions piped{.input = "new-token-5678\n"};
  const std::vector<std::string> login = {"--context", "prod", "auth", "login", "--with-token"};
  expectErr(tarn(login, {}, "", piped), 1,
            "auth login: the platform refused the token: GET " + prod.url() +
                "/workspaces: HTTP 401 — expired (sent the token from standard input)\n");
  expectErr(tarn({"config", "get", "contexts.prod.token"}), 1,
            "config get: key \"contexts.prod.token\" not set (check env var CONTEXTS.PROD.TOKEN)\n");
  // Asked at the context's own platform, whatever the base URL in effect.
  expectOut(tarn(login, {{"TARNELLE_API_URL", other.url()}}, "", piped),
            "Stored the token of context prod (****5678) in " + userConfig() + "\n");
  EXPECT_EQ(lastAuthorization(prod), "Bearer new-token-5678");
  EXPECT_EQ(prod.requests().size(), 2u);
  EXPECT_TRUE(other.requests().empty());

  const std::string away = "http://127.0.0.1:" + std::to_string(refusedPort());
  RunResult unreachable = tarn({"--api-url", away, "auth", "login", "--with-token"}, {}, "", piped);
  EXPECT_EQ(unreachable.status, 1);
  EXPECT_TRUE(unreachable.err.starts_with("auth login: checking the token: GET " + away + "/workspaces: "))
      << unreachable.err;
  EXPECT_TRUE(unreachable.err.ends_with(" (--no-check stores it unchecked)\n")) << unreachable.err;
  expectOut(tarn({"--api-url", away, "auth", "login", "--with-token", "--no-check"}, {}, "", piped),
            "Stored the top-level token (****5678) in " + userConfig() + "\n");

  // A base URL that only a working-folder file gives is not asked.
  std::filesystem::remove(userConfig());
  writeFile(work.path() + "/tarn.yaml", "api_url: " + other.url() + "\n");
  expectErr(
      tarn({"auth", "login", "--with-token"}, {}, "", piped), 1,
      "auth login: not checking the token with " + other.url() +
          " (api_url from ./tarn.yaml); name the platform with --api-url, TARNELLE_API_URL or a context in "
          "~/.config/tarn.yaml, or store it unchecked with --no-check\n");
  EXPECT_TRUE(other.requests().empty());
}

TEST_F(Credentials, AuthTokenAndStatusForOtherTools) {
  FakePlatform p, other;
  p.on("GET", "/workspaces", {.body = "[]"});
  expectOut(tarn({"auth", "token"}, {{"TARNELLE_TOKEN", "env-token-0001"}}), "env-token-0001\n");
  expectErr(tarn({"auth", "token"}), 1, "auth token: no token; see tarn auth login\n");
  writeConfig("current_context: dev\ncontexts:\n  dev:\n    api_url: " + p.url() +
              "\n    token: dev-token-0002\n");
  expectOut(tarn({"auth", "token"}), "dev-token-0002\n");
  expectOut(tarn({"auth", "status", "-o", "json"}),
            "{\"platform\":\"" + p.url() + "\",\"platform_source\":\"context dev in " + userConfig() +
                "\",\"context\":\"dev\",\"context_source\":\"current_context in " + userConfig() +
                "\",\"token\":\"****0002\",\"token_source\":\"context dev in " + userConfig() +
                "\",\"token_sent\":true,\"client_certificate\":null,\"accepted\":true}\n");

  // The token of a context the base URL in effect does not belong to is no
  // token for that URL.
  const Env leftover = {{"TARNELLE_API_URL", other.url()}};
  const std::string warning = "warning: TARNELLE_API_URL (" + other.url() + ") overrides context \"dev\" (" +
                              p.url() + "); its token is not sent there\n";
  const std::string notSent = "the token from context dev in " + userConfig() + " is not sent to " +
                              other.url();
  expectErr(tarn({"auth", "token"}, leftover), 1, warning + "auth token: " + notSent + "\n");
  RunResult status = tarn({"auth", "status", "--jq", ".token_sent, .accepted"}, leftover);
  EXPECT_EQ(status.status, 1);
  EXPECT_EQ(status.out, "false\nnull\n");
  EXPECT_EQ(status.err, warning + "auth status: " + notSent + "\n");
  EXPECT_TRUE(other.requests().empty());
  EXPECT_EQ(p.requests().size(), 1u);
}

TEST_F(Credentials, AuthLoginAsksOnTheTerminalWithoutEcho) {
  const std::string token = "typed-secret-token-4242";
  RunOptions typing{.typed = token + "\n", .typedAfter = ": "};
  RunResult r = tarn({"--api-url", "https://platform.example", "auth", "login", "--no-check"}, {}, "",
                     typing);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Paste the token for https://platform.example: ");
  EXPECT_EQ(r.out, "Stored the top-level token (****4242) in " + userConfig() + "\n");
  // The terminal showed the line end, never what was typed.
  EXPECT_EQ(r.echoed.find("typed"), std::string::npos) << r.echoed;
  EXPECT_TRUE(r.echoLeftOn);
  expectOut(tarn({"config", "get", "token"}), token + "\n");
}

// The prompt turns echo off, and that setting belongs to the terminal, so it would outlast a
// killed process and leave the user typing blind. Each of these signals must therefore restore it
// before the run ends.
TEST_F(Credentials, ASignalAtThePromptGivesTheTerminalItsEchoBack) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    // Nothing is typed, so the run is still waiting at the prompt when the signal arrives.
    RunOptions interrupted{.signal = signal, .signalAfter = ": ", .typed = "", .typedAfter = ": "};
    RunResult r = tarn({"--api-url", "https://platform.example", "auth", "login"}, {}, "", interrupted);
    // This is the usual shell convention for a run ended by a signal: SIGINT is 2 and gives 130,
    // SIGTERM is 15 and gives 143, SIGHUP is 1 and gives 129.
    EXPECT_EQ(r.status, 128 + signal) << r.err;
    EXPECT_TRUE(r.echoLeftOn);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace tarn::testing
