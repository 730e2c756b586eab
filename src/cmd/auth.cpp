/*
 * Builds the `auth` command group and carries out its subcommands on the settings the run has
 * already resolved. Login takes a token from the terminal or a pipe, has the platform check it
 * unless told not to, and only then writes it to the config file, so a refusal on the way leaves
 * the stored token as it was. Logout finds the same entry through the same file and key functions,
 * so the two must change together.
 */
#include "cmd/auth.h"

#include <sys/stat.h>
#include <unistd.h>

#include "client/http.h"
#include "cmd/common.h"
#include "cmd/config_actions.h"
#include "cmd/credentials.h"
#include "cmd/jq_output.h"
#include "config/path.h"
#include "text/redact.h"
#include "util/ascii.h"
#include "util/input.h"

namespace tarn::cmd {
namespace {

// More than any bearer token; a mistaken pipe of a large file stops here.
constexpr size_t longestToken = 64 * 1024;

// The defaults mean a token typed on the terminal and checked before it is stored.
struct LoginFlags {
  bool withToken = false;
  bool noCheck = false;
};

// Where the selected context keeps its token: its own `token`, or the top-level one.
std::string tokenKey(const Settings& s) {
  // With context "dev" the key is "contexts.dev.token". Login sets this key and logout removes it,
  // so both must get it from here.
  return s.context.empty() ? "token" : "contexts." + s.context + ".token";
}

std::string whose(const Settings& s) {
  return s.context.empty() ? "top-level token" : "token of context " + s.context;
}

// The token of one line, its line end taken off, blanks around it too; a
// token that is no single word of visible characters is refused, where it
// would otherwise be stored and go in every request's header.
Result<std::string> oneWord(std::string_view line, std::string_view from) {
  // Takes off one line end at most: "abc\r\n" loses two characters, "abc\n" one. A line end
  // between two lines of input stays in the token, for tokenFault to judge.
  if (line.ends_with('\n')) line.remove_suffix(line.ends_with("\r\n") ? 2 : 1);
  std::string token(trim(line, " \t"));
  if (Status bad = client::tokenFault(token, from); bad.failed()) return std::move(*bad);
  return token;
}

Result<std::string> readToken(RunContext& ctx, const LoginFlags& flags, const std::string& url) {
  if (flags.withToken) {
    Result<std::string> all = readAllInput(STDIN_FILENO, longestToken);
    if (!all) return all.error();
    return oneWord(*all, "from standard input");
  }
  // Checked before the prompt is written, so a script that forgot --with-token gets this message
  // instead of a question.
  if (!isTerminalInput(STDIN_FILENO))
    return Error("standard input is not a terminal; pipe the token in with --with-token");
  const std::string prompt = "Paste the token for " + text::redactedURL(url) + ": ";
  // The prompt goes to standard error, which keeps standard output for the command's own report.
  Result<std::string> line = readHiddenLine(STDIN_FILENO, [&] { (void)ctx.err.write(prompt); });
  if (!line) return line.error();
  return oneWord(*line, "typed");
}

// One request to the platform at `url` with `token` in place of the run's:
// refused when the platform answers 401 or 403, or when it cannot be asked.
Status checkToken(RunContext& ctx, const std::string& url, const std::string& token, bool typed) {
  // Works on a copy, so the run's own settings keep the token they were resolved with.
  Settings checking = ctx.settings;
  checking.token = token;
  checking.tokenOrigin = typed ? "typed" : "from standard input";
  // The mark belonged to the run's former token; left set, it would describe the new one wrongly.
  checking.tokenWithheld = false;
  // The client certificate of the platform the token is for goes with it.
  checking.clientCertWithheld = checking.clientCertWithheld && url == ctx.settings.apiURL;
  // The session keeps these credentials after the check; login sends no further request that would
  // need the former ones.
  ctx.session.settings.credentials = credentialsOf(checking);
  // Starts at 0 so that a failure that sets no status falls through to the second message.
  int status = 0;
  Status refused = client::Platform(ctx.session, url).CheckAccess(&status);
  if (!refused.failed()) return {};
  // Only these two answers are a verdict on the token. After any other failure its worth is
  // unknown, so the message below offers --no-check.
  if (status == 401 || status == 403) return wrap("auth login: the platform refused the token: ", *refused);
  return wrap("auth login: checking the token: ", *refused, " (--no-check stores it unchecked)");
}

// Everything that can be refused without the token is refused first, so nobody pastes a secret for
// a login that cannot go ahead.
Status runAuthLogin(RunContext& ctx, const LoginFlags& flags) {
  const Settings& s = ctx.settings;
  if (s.unknownContext.failed()) return wrap("auth login: ", *s.unknownContext);
  if (Status refused = workingFolderContext(ctx, "auth login", s.context); refused.failed()) return refused;
  const std::optional<std::string> home = tokenHome(s, ctx.store);
  if (!home && !flags.noCheck)
    return Error("auth login: not checking the token with " + workingFolderBaseURL(s, ctx.store) +
                 ", or store it unchecked with --no-check");
  // The fallback is reached only with --no-check, where the URL serves the prompt alone and no
  // request is made to it.
  const std::string url = home.value_or(s.apiURL);
  Result<std::string> token = readToken(ctx, flags, url);
  if (!token) return wrap("auth login: ", token.error());
  // Stops before the check and the write, so an empty line cannot replace a stored token with
  // nothing.
  if (token->empty()) return Error("auth login: no token given");
  if (!flags.noCheck) {
    if (Status refused = checkToken(ctx, url, *token, !flags.withToken); refused.failed()) return refused;
  }
  const std::string file = credentialFile(ctx);
  // A first login on a machine may find no user configuration folder yet.
  if (file == userConfigFile()) (void)::mkdir(config::parentFolder(file).c_str(), 0700);
  // The change is made inside the update callback and touches one key; the other settings in the
  // store are left alone.
  if (Status failed = updateConfigFile(file, [&](config::Store& store) { store.set(tokenKey(s), *token); });
      failed.failed())
    return wrap("auth login: ", *failed);
  // Only the masked form is shown, since this line may end up in a log or a scrollback.
  say(ctx, "Stored the " + whose(s) + " (" + text::maskedSecret(*token) + ") in " + file + "\n");
  if (ctx.store.fileIsShared())
    warn(ctx, "warning: " + ctx.store.fileInUse() + " is not read any more: " + file + " comes first");
  return {};
}

// Where a setting came from, without the "from " its origin is worded with.
std::string sourceOf(std::string_view origin) {
  // "from TARNELLE_TOKEN" becomes "TARNELLE_TOKEN"; an origin worded otherwise passes unchanged.
  return std::string(origin.starts_with("from ") ? origin.substr(5) : origin);
}

// Gathers the outcome in `refused`, prints the full report, and only then fails with it, so a
// missing or refused token still shows which platform and context were in use.
Status runAuthStatus(RunContext& ctx, const cli::Args&) {
  const Settings& s = ctx.settings;
  client::Platform p = ctx.platform();
  Status refused;
  // Tells a check that failed from one that was never made: "accepted" is false for the first and
  // null for the second.
  bool asked = false;
  if (s.token.empty()) {
    refused = Error("no token; see tarn auth login");
  } else if (s.tokenWithheld) {
    refused = Error("the token " + s.tokenOrigin + " is not sent to " + p.shownBaseURL());
  } else {
    asked = true;
    refused = p.CheckAccess();
  }
  const std::string token = s.token.empty() ? "" : text::maskedSecret(s.token);
  Status shown = printAnswer(
      ctx,
      [&] {
        return printDocument(ctx, [&](auto& w) {
          // Writes an empty value as null, so a reader of the JSON can test for absence without
          // knowing that tarn holds it as an empty string.
          auto textOrNull = [&](const char* key, const std::string& value) {
            w.key(key);
            if (value.empty())
              w.null();
            else
              w.string(value);
          };
          w.beginObject();
          textOrNull("platform", p.shownBaseURL());
          textOrNull("platform_source", sourceOf(s.apiURLOrigin));
          textOrNull("context", s.context);
          textOrNull("context_source", s.context.empty() ? "" : sourceOf(s.contextOrigin));
          textOrNull("token", token);
          textOrNull("token_source", sourceOf(s.tokenOrigin));
          w.key("token_sent");
          w.boolean(!s.token.empty() && !s.tokenWithheld);
          textOrNull("client_certificate", s.clientCertWithheld ? "" : s.clientCert);
          w.key("accepted");
          if (asked)
            w.boolean(!refused.failed());
          else
            w.null();
          w.endObject();
        });
      },
      [&] {
        text::TableWriter w(ctx.out);
        text::kv(w, "Platform", p.shownBaseURL() + " (" + s.apiURLOrigin + ")");
        text::kv(w, "Context",
                 s.context.empty() ? "none" : cmd::shown(ctx, s.context) + " (" + s.contextOrigin + ")");
        // A withheld token reads "<masked> (from TARNELLE_TOKEN; not sent to this platform)". Each
        // branch brings its own closing parenthesis.
        text::kv(w, "Token",
                 token.empty() ? "none"
                               : token + " (" + s.tokenOrigin +
                                     (s.tokenWithheld ? "; not sent to this platform)" : ")"));
        if (!s.clientCert.empty() && !s.clientCertWithheld) text::kv(w, "Client certificate", s.clientCert);
        if (asked) text::kv(w, "Accepted", refused.failed() ? "no" : "yes");
        return w.flush();
      });
  // A report that could not be written counts before the token's own failure.
  if (shown.failed()) return shown;
  if (refused.failed()) return wrap("auth status: ", *refused);
  return {};
}

// The token in effect, alone on its line, for other tools to send.
Status runAuthToken(RunContext& ctx, const cli::Args&) {
  const Settings& s = ctx.settings;
  if (s.unknownContext.failed()) return wrap("auth token: ", *s.unknownContext);
  if (s.token.empty()) return Error("auth token: no token; see tarn auth login");
  // Printing a withheld token would let another tool send it to the very platform tarn keeps it
  // from.
  if (s.tokenWithheld)
    return Error("auth token: the token " + s.tokenOrigin + " is not sent to " + text::redactedURL(s.apiURL));
  // A token from the environment or a config file has not passed through oneWord, so its form is
  // checked here before other tools put it in a header.
  if (Status bad = client::tokenFault(s.token, s.tokenOrigin); bad.failed())
    return wrap("auth token: ", *bad);
  say(ctx, s.token + "\n");
  return {};
}

Status runAuthLogout(RunContext& ctx, const cli::Args&) {
  const Settings& s = ctx.settings;
  if (s.unknownContext.failed()) return wrap("auth logout: ", *s.unknownContext);
  const std::string file = credentialFile(ctx);
  // Set inside the callback by what remove returns. Finding no token is reported but is no
  // failure, so logout can be repeated.
  bool held = false;
  Status failed = updateConfigFile(file, [&](config::Store& store) { held = store.remove(tokenKey(s)); });
  if (failed.failed()) return wrap("auth logout: ", *failed);
  say(ctx, (held ? "Removed the " + whose(s) + " from " : "No " + whose(s) + " is stored in ") + file + "\n");
  // Removing the stored entry does not touch the environment, and later runs in this shell would
  // go on using that token.
  if (s.tokenOrigin == "from TARNELLE_TOKEN") say(ctx, "TARNELLE_TOKEN is still set in this shell.\n");
  return {};
}

}  // namespace

// The commands live in `nodes` and their actions hold references to `ctx`, so both must outlive
// the returned group.
cli::Command& authCmd(Nodes& nodes, RunContext& ctx) {
  cli::Command& group = nodes.command();
  cli::Command& login = nodes.command();
  cli::Command& status = nodes.command();
  cli::Command& logout = nodes.command();
  cli::Command& token = nodes.command();

  group.use = "auth";
  group.shortText = "Store, check and remove the platform token";
  group.longText =
      "The token goes to the platform as \"Authorization: Bearer <token>\". It comes from\n"
      "TARNELLE_TOKEN, else the selected context's token, else the config file's token.\n"
      "tarn auth login  — check a token with the platform and store it for the selected context\n"
      "                   (or the top level)\n"
      "tarn auth status — show where the token comes from and whether the platform accepts it\n"
      "tarn auth token  — print the token in effect, for other tools\n"
      "tarn auth logout — remove the stored token";

  login.use = "login";
  login.shortText = "Store a token in the config file (asked for without echo, or --with-token)";
  // Kept in `nodes` because the options and the action refer to it after this function has
  // returned; a local would be gone by then.
  LoginFlags& flags = nodes.value<LoginFlags>();
  login.action = [&ctx, &flags](cli::Command&, const cli::Args&) { return runAuthLogin(ctx, flags); };
  login.boolOption("with-token", 0, &flags.withToken, false, "Read the token from standard input");
  login.boolOption("no-check", 0, &flags.noCheck, false,
                   "Store the token without asking the platform whether it accepts it");

  status.use = "status";
  status.shortText = "Show the platform, context and token in use, and whether the platform accepts it";
  status.action = bind(ctx, runAuthStatus);
  addJQOption(status, nodes, ctx);

  logout.use = "logout";
  logout.shortText = "Remove the stored token of the selected context (or the top level)";
  logout.action = bind(ctx, runAuthLogout);

  token.use = "token";
  token.shortText = "Print the token in effect (for curl -H \"Authorization: Bearer $(tarn auth token)\")";
  token.action = bind(ctx, runAuthToken);

  for (cli::Command* c : {&login, &status, &token, &logout}) {
    c->completeFiles = false;
    group.add(*c);
  }
  return group;
}

}  // namespace tarn::cmd
