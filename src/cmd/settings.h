#pragma once
// The settings a run acts on: the base URL, the output format, verbosity,
// colour, the pager and the credentials, each from the first of its option on
// the command line, its documented variable, the selected context of the
// configuration file, the file's top-level key, and the built-in value.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "client/session.h"
#include "cmd/setting_keys.h"
#include "config/store.h"

namespace tarn::cmd {

// The global options that appeared on the command line, with their values; an
// option left out is empty even when its default would be the same value.
struct GivenOptions {
  std::optional<std::string> apiURL;
  std::optional<std::string> output;
  std::optional<bool> verbose;
  std::optional<std::string> context;
  std::optional<std::chrono::milliseconds> requestTimeout;
};

// Which kind of place a setting came from, for what may be trusted with it.
enum class Source { builtIn, option, variable, context, file };

struct Settings {
  std::string apiURL;
  // Where the base URL came from: "from --api-url", "from TARNELLE_API_URL",
  // "from api_url in <file>" or "built in".
  std::string apiURLOrigin;
  Source apiURLSource = Source::builtIn;
  std::string output;
  bool verbose = false;
  // Delegation requests of `platform audit` in flight at once when --parallel
  // is not given, and its origin, worded as for the base URL.
  int64_t parallel = 1;
  std::string parallelOrigin;
  // Whether lists are read and written on threads of their own: not when
  // TARN_THREADS or the file's `threads` is 1, nor, unset, with one usable core.
  bool listThreads = true;
  // Proxies, trusted roots, the body ceiling (see transport_env.h), and the
  // time-out of one request with its origin, worded as for the base URL; no
  // origin when it is the built-in one.
  client::TransportSettings transport;
  std::string requestTimeoutOrigin;
  ColorMode color = ColorMode::automatic;
  // The command line of the pager for output to a terminal; empty for none.
  std::string pager;
  // The selected context ("" for none) and what selected it: "--context",
  // "TARN_CONTEXT" or "current_context in <file>".
  std::string context;
  std::string contextOrigin;
  // The selected context is not in the file: the platform is not to be asked.
  Status unknownContext;
  // The bearer token and where it came from: "TARNELLE_TOKEN", "context <name>
  // in <file>" or "token in <file>"; both empty when there is none.
  std::string token;
  std::string tokenOrigin;
  Source tokenSource = Source::builtIn;
  // plugins.pass_token: a plugin may be given the token (see plugins.h).
  bool passToken = false;
  std::string caFile;  // trusted instead of SSL_CERT_FILE
  std::string clientCert;
  std::string clientCertOrigin;  // worded as for the token
  Source clientCertSource = Source::builtIn;
  std::string clientKey;
  // The token and the client certificate found stay home: they belong to
  // another platform than the base URL's, or the base URL comes from a file
  // of the working folder alone (see credentials.h). A warning says so.
  bool tokenWithheld = false;
  bool clientCertWithheld = false;
  // One line each, without a line end: a value of the wrong kind, ignored.
  std::vector<std::string> warnings;
};

// What the parser left in the global options of `root` (the completion request
// parses the line too).
GivenOptions givenOptions(const cli::Command& root);

// Highest first, per setting: the given option; the key's variable (see
// setting_keys.h) when it is not empty; the key of the selected context in the
// file's `contexts` mapping, for the keys a context holds; the top-level key in
// the file of `store`, never the store's generic environment lookup; the
// built-in value. Empty texts count as absent.
// The context is the one --context, TARN_CONTEXT or the file's current_context
// names, in that order. The pager comes from the environment alone
// (`pagerCommand`). A file the search found in the working folder gives no
// credentials (token, ca_file, client_cert, client_key), and the credentials
// go only where `bindCredentials` lets them; `session` compares origins.
Settings resolveSettings(const GivenOptions& given, const config::Store& store, client::Session& session);

// The warning for an output format tarn does not know, which selects the text
// form all the same: `warning: unknown output format "jsn" selects the text
// form; use table, json or yaml`. Empty for a known one.
std::string unknownOutputFormat(std::string_view format);

// The names of the contexts in the store's file, in byte order (folded to lower
// case, as every key of the file is).
std::vector<std::string> contextNames(const config::Store& store);
// "known contexts: dev, staging", or "the configuration file defines no contexts".
std::string knownContexts(const config::Store& store);

}  // namespace tarn::cmd
