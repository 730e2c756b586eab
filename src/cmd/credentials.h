#pragma once
// The run's credentials: the platform client that carries them, and their
// masked form wherever a listing would otherwise show a token.

#include <optional>
#include <string>
#include <string_view>

#include "client/session.h"
#include "cmd/settings.h"
#include "config/store.h"
#include "config/value.h"

namespace tarn::cmd {

// A working-folder file's credentials are ignored: the warning that says which,
// or "" when it names none.
std::string ignoredCredentials(const config::Store& store);

// Keeps the token and the client certificate of `s` from a platform they do
// not belong to (`tokenWithheld`, `clientCertWithheld`, and a warning each):
// - none goes to a base URL that a file of the working folder alone gives;
// - one stored beside an api_url (in a context, or at the file's top level)
//   goes only to that URL's scheme, host and port.
// One from a variable, or stored without an api_url beside it, goes wherever
// the base URL in effect points.
void bindCredentials(Settings& s, const config::Store& store, client::Session& session);

// The base URL a token stored now as the settings' context's (or the
// top-level one) would go to: the api_url beside it in the file, else the
// base URL in effect; none when that comes from a file of the working folder
// alone, where no credential goes.
std::optional<std::string> tokenHome(const Settings& s, const config::Store& store);
// Why no credential goes to the base URL in effect, when a file of the working
// folder alone gives it: "<url> (api_url from ./tarn.yaml); name the platform
// with --api-url, TARNELLE_API_URL or a context in ~/.config/tarn.yaml".
std::string workingFolderBaseURL(const Settings& s, const config::Store& store);

// What overrides the api_url of context `name` in this run ("TARNELLE_API_URL
// (<url>) overrides context "prod" (<url>)"), or "" when nothing does.
std::string contextOverride(const Settings& s, const config::Store& store, const std::string& name);

// What the transport is told of the settings' token, trust and client
// certificate. An unknown context, or a client certificate that cannot be used
// (a missing file, a key that does not belong to it, an encrypted key), makes
// them unusable: nothing is sent.
client::Credentials credentialsOf(const Settings& settings);

// Whether `key` (dotted, folded) names a token: `token` at any depth.
bool isTokenKey(std::string_view key);

// `text` with the password of every URL in it masked (`text::maskedURL`), the
// text itself taken for a URL too.
std::string shownSecretsMasked(std::string_view text);

// `settings` with every value below a `token` key, at any depth, masked, and
// the password of every URL in its texts.
config::Mapping withSecretsMasked(config::Mapping settings);

// `text` with every token the store's file holds (under any key that folds to
// `token`), and `extra`, masked wherever it occurs: for showing a file or the
// environment as they are.
std::string withTokensMasked(std::string text, const config::Store& store, std::string_view extra);

}  // namespace tarn::cmd
