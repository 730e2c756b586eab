#include "cmd/auth.h"

#include <sys/stat.h>
#include <unistd.h>

#include "client/http.h"
#include "cmd/common.h"
#include "cmd/config_actions.h"
#include "cmd/credentials.h"
#include "config/path.h"
#include "text/redact.h"
#include "util/ascii.h"
#include "util/input.h"

namespace tarn::cmd {
namespace {

// More than any bearer token; a mistaken pipe of a large file stops here.
constexpr size_t longestToken = 64 * 1024;

struct LoginFlags {
  bool withToken = false;
};

// Where the selected context keeps its token: its own `token`, or the top-level one.
std::string tokenKey(const Settings& s) {
  return s.context.empty() ? "token" : "contexts." + s.context + ".token";
}

std::string whose(const Settings& s) {
  return s.context.empty() ? "top-level token" : "token of context " + s.context;
}

// The token of one line, its line end taken off, blanks around it too; a
// token that is no single word of visible characters is refused, where it
// would otherwise be stored and go in every request's header.
Result<std::string> oneWord(std::string_view line, std::string_view from) {
  if (line.ends_with('\n')) line.remove_suffix(line.ends_with("\r\n") ? 2 : 1);
  std::string token(trim(line, " \t"));
  if (Status bad = client::tokenFault(token, from); bad.failed()) return std::move(*bad);
  return token;
}

Result<std::string> readToken(RunContext& ctx, const LoginFlags& flags) {
  if (flags.withToken) {
    Result<std::string> all = readAllInput(STDIN_FILENO, longestToken);
    if (!all) return all.error();
    return oneWord(*all, "from standard input");
  }
  if (!isTerminalInput(STDIN_FILENO))
    return Error("standard input is not a terminal; pipe the token in with --with-token");
  const std::string prompt = "Paste the token for " + ctx.platform().shownBaseURL() + ": ";
  Result<std::string> line = readHiddenLine(STDIN_FILENO, [&] { (void)ctx.err.write(prompt); });
  if (!line) return line.error();
  return oneWord(*line, "typed");
}

Status runAuthLogin(RunContext& ctx, const LoginFlags& flags) {
  const Settings& s = ctx.settings;
  if (s.unknownContext.failed()) return wrap("auth login: ", *s.unknownContext);
  if (Status refused = workingFolderContext(ctx, "auth login", s.context); refused.failed()) return refused;
  Result<std::string> token = readToken(ctx, flags);
  if (!token) return wrap("auth login: ", token.error());
  if (token->empty()) return Error("auth login: no token given");
  const std::string file = credentialFile(ctx);
  // A first login on a machine may find no user configuration folder yet.
  if (file == userConfigFile()) (void)::mkdir(config::parentFolder(file).c_str(), 0700);
  if (Status failed = updateConfigFile(file, [&](config::Store& store) { store.set(tokenKey(s), *token); });
      failed.failed())
    return wrap("auth login: ", *failed);
  say(ctx, "Stored the " + whose(s) + " (" + text::maskedSecret(*token) + ") in " + file + "\n");
  if (ctx.store.fileIsShared())
    warn(ctx, "warning: " + ctx.store.fileInUse() + " is not read any more: " + file + " comes first");
  return {};
}

Status runAuthStatus(RunContext& ctx, const cli::Args&) {
  const Settings& s = ctx.settings;
  client::Platform p = ctx.platform();
  text::TableWriter w(ctx.out);
  listRow(w, "Platform", p.shownBaseURL() + " (" + s.apiURLOrigin + ")");
  listRow(w, "Context", s.context.empty() ? "none" : shown(ctx, s.context) + " (" + s.contextOrigin + ")");
  listRow(w, "Token", s.token.empty() ? "none" : text::maskedSecret(s.token) + " (" + s.tokenOrigin + ")");
  if (!s.clientCert.empty()) listRow(w, "Client certificate", s.clientCert);
  Status refused;
  if (s.token.empty()) {
    refused = Error("no token; see tarn auth login");
  } else {
    refused = p.CheckAccess();
    listRow(w, "Accepted", refused.failed() ? "no" : "yes");
  }
  if (Status failed = w.flush(); failed.failed()) return failed;
  if (refused.failed()) return wrap("auth status: ", *refused);
  return {};
}

Status runAuthLogout(RunContext& ctx, const cli::Args&) {
  const Settings& s = ctx.settings;
  if (s.unknownContext.failed()) return wrap("auth logout: ", *s.unknownContext);
  const std::string file = credentialFile(ctx);
  bool held = false;
  Status failed = updateConfigFile(file, [&](config::Store& store) { held = store.remove(tokenKey(s)); });
  if (failed.failed()) return wrap("auth logout: ", *failed);
  say(ctx, (held ? "Removed the " + whose(s) + " from " : "No " + whose(s) + " is stored in ") + file + "\n");
  if (s.tokenOrigin == "from TARNELLE_TOKEN") say(ctx, "TARNELLE_TOKEN is still set in this shell.\n");
  return {};
}

}  // namespace

cli::Command& authCmd(Nodes& nodes, RunContext& ctx) {
  cli::Command& group = nodes.command();
  cli::Command& login = nodes.command();
  cli::Command& status = nodes.command();
  cli::Command& logout = nodes.command();

  group.use = "auth";
  group.shortText = "Store, check and remove the platform token";
  group.longText =
      "The token goes to the platform as \"Authorization: Bearer <token>\". It comes from\n"
      "TARNELLE_TOKEN, else the selected context's token, else the config file's token.\n"
      "tarn auth login  — store a token for the selected context (or the top level)\n"
      "tarn auth status — show where the token comes from and whether the platform accepts it\n"
      "tarn auth logout — remove the stored token";

  login.use = "login";
  login.shortText = "Store a token in the config file (asked for without echo, or --with-token)";
  LoginFlags& flags = nodes.value<LoginFlags>();
  login.action = [&ctx, &flags](cli::Command&, const cli::Args&) { return runAuthLogin(ctx, flags); };
  login.boolOption("with-token", 0, &flags.withToken, false, "Read the token from standard input");

  status.use = "status";
  status.shortText = "Show the platform, context and token in use, and whether the platform accepts it";
  status.action = bind(ctx, runAuthStatus);

  logout.use = "logout";
  logout.shortText = "Remove the stored token of the selected context (or the top level)";
  logout.action = bind(ctx, runAuthLogout);

  for (cli::Command* c : {&login, &status, &logout}) {
    c->completeFiles = false;
    group.add(*c);
  }
  return group;
}

}  // namespace tarn::cmd
