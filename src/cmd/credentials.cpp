/*
 * Decides which credentials go to the base URL in effect, and masks secrets in what is shown.
 * bindCredentials compares the place a token or client certificate came from with the place
 * requests go, then records the outcome as withheld flags and warnings in Settings. credentialsOf
 * turns those flags into what the client is given, so it must run afterwards. The masking
 * functions walk a settings tree or search plain text for the tokens the store holds.
 */
#include "cmd/credentials.h"

#include <vector>

#include "client/http.h"
#include "client/tls.h"
#include "cmd/config_actions.h"
#include "text/quote.h"
#include "text/redact.h"
#include "util/env.h"

namespace tarn::cmd {

namespace {

// The keys that make who tarn is to a platform, or whom it trusts.
constexpr const char* credentialKeys[] = {"token", "ca_file", "client_cert", "client_key"};

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

// The file in use as warnings name it: one of the working folder from there.
std::string shownFile(const config::Store& store) {
  const std::string& file = store.fileInUse();
  // "/work/app/tarn.yaml" becomes "./tarn.yaml". Without a slash rfind gives npos, and npos + 1
  // wraps to 0, which keeps the whole name.
  return store.fileIsShared() ? "./" + file.substr(file.rfind('/') + 1) : file;
}

// `path` with the home folder written "~".
std::string homeShown(const std::string& path) {
  std::string home = envOr("HOME", "");
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  // The slash after the home folder matters: with HOME=/home/u, the path /home/u2/x would
  // otherwise turn into "~2/x". An empty HOME, or one of "/", leaves the path as it is.
  if (home.size() > 1 && path.starts_with(home + "/")) return "~" + path.substr(home.size());
  return path;
}

// A missing key, a value that is not a string and an empty string all give nothing, so an empty
// api_url counts as not set.
std::optional<std::string> textAt(const config::Store& store, const std::string& key) {
  std::optional<config::Value> v = store.fileValue(key);
  const auto* text = v ? std::get_if<std::string>(&v->data) : nullptr;
  if (text == nullptr || text->empty()) return std::nullopt;
  return *text;
}

// Whose platform a credential from `source` goes to: the api_url stored beside it.
struct Owner {
  std::string name;  // "context "prod"", "api_url in <file>"
  std::string url;
};

// A credential from an option or a variable has no owner, nor has one with no api_url stored
// beside it. bindCredentials then has no URL to compare.
std::optional<Owner> ownerOf(Source source, const Settings& s, const config::Store& store) {
  std::optional<std::string> url;
  if (source == Source::context) url = textAt(store, "contexts." + s.context + ".api_url");
  if (source == Source::file) url = textAt(store, "api_url");
  if (!url) return std::nullopt;
  return Owner{
      source == Source::context ? "context " + text::quote(s.context) : "api_url in " + store.fileInUse(),
      *url};
}

// What set the base URL in effect, as the warnings name it.
std::string urlSetter(const Settings& s, const config::Store& store) {
  switch (s.apiURLSource) {
    case Source::option: return "--api-url";
    case Source::variable: return "TARNELLE_API_URL";
    case Source::context: return "context " + text::quote(s.context);
    case Source::file: return "api_url in " + store.fileInUse();
    case Source::builtIn: break;
  }
  return "the built-in base URL";
}

// warnOverride looks for this exact sentence in earlier warnings, so both contextOverride and
// bindCredentials must take it from here or the user is told twice.
std::string overrides(const Settings& s, const config::Store& store, const Owner& owner) {
  return urlSetter(s, store) + " (" + text::redactedURL(s.apiURL) + ") overrides " + owner.name + " (" +
         text::redactedURL(owner.url) + ")";
}

// Every scalar below a token key, as text.
void collectTokens(const config::Value& v, bool underToken, std::vector<std::string>& out) {
  // Once set, underToken holds for everything deeper: with token: {a: x, b: [y, z]}, the texts x,
  // y and z are all collected.
  if (const config::Mapping* m = v.mapping()) {
    for (const auto& [key, item] : *m) collectTokens(item, underToken || key == "token", out);
  } else if (const auto* list = std::get_if<config::List>(&v.data)) {
    for (const config::Value& item : *list) collectTokens(item, underToken, out);
  } else if (underToken) {
    std::string text = config::valueText(v);
    // An empty text must stay out, because withTokensMasked would find it at every position.
    if (!text.empty()) out.push_back(std::move(text));
  }
}

// `v` with the password of every URL in its texts masked, and every scalar
// below a token key masked whole.
config::Value masked(config::Value v, bool underToken) {
  if (config::Mapping* m = v.mapping()) {
    for (auto& [key, item] : *m) item = masked(std::move(item), underToken || key == "token");
  } else if (auto* list = std::get_if<config::List>(&v.data)) {
    for (config::Value& item : *list) item = masked(std::move(item), underToken);
  } else if (underToken && !v.isNull()) {
    // A number or boolean below a token key turns into masked text. Null is kept, so a token that
    // is not set still shows as such.
    v = text::maskedSecret(config::valueText(v));
  } else if (auto* text = std::get_if<std::string>(&v.data)) {
    *text = shownSecretsMasked(*text);
  }
  return v;
}

}  // namespace

// Top-level keys come first, then those of each context: token and contexts.dev.ca_file give "its
// token and contexts.dev.ca_file are ignored". The wording assumes a file of the working folder,
// which is not checked here, so the caller must ask only for such a store.
std::string ignoredCredentials(const config::Store& store) {
  std::vector<std::string> found;
  auto look = [&](const std::string& prefix) {
    for (const char* key : credentialKeys) {
      if (store.fileValue(prefix + key)) found.push_back(prefix + key);
    }
  };
  look("");
  for (const std::string& name : contextNames(store)) look("contexts." + name + ".");
  if (found.empty()) return "";
  return "warning: " + shownFile(store) + " is in the working folder, so its " + listed(found) +
         (found.size() == 1 ? " is" : " are") + " ignored; name it with --config to trust it";
}

// The base URL, the credentials and their sources must be settled before this call. With neither a
// token nor a certificate it leaves the flags and warnings untouched.
void bindCredentials(Settings& s, const config::Store& store, client::Session& session) {
  const bool token = !s.token.empty();
  const bool cert = !s.clientCert.empty();
  if (!token && !cert) return;
  // No home means that the working folder's file chose the base URL. Whatever is held is then
  // withheld, even a token from an option or a variable, and one warning covers both.
  if (!tokenHome(s, store)) {
    std::vector<std::string> held;
    if (token) held.push_back("the token " + s.tokenOrigin);
    if (cert) held.push_back("the client certificate " + s.clientCertOrigin);
    s.tokenWithheld = token;
    s.clientCertWithheld = cert;
    s.warnings.push_back("warning: not sending " + listed(held) + " to " + workingFolderBaseURL(s, store));
    return;
  }
  // Without an owner the answer is false. Identical URLs skip the origin comparison, and a
  // differing URL withholds only if sameOrigin rejects it.
  auto elsewhere = [&](const std::optional<Owner>& owner) {
    return owner && owner->url != s.apiURL && !client::sameOrigin(session, owner->url, s.apiURL);
  };
  const std::optional<Owner> tokenOwner = token ? ownerOf(s.tokenSource, s, store) : std::nullopt;
  const std::optional<Owner> certOwner = cert ? ownerOf(s.clientCertSource, s, store) : std::nullopt;
  s.tokenWithheld = elsewhere(tokenOwner);
  s.clientCertWithheld = elsewhere(certOwner);
  auto note = [&](const Owner& owner, const char* what) {
    s.warnings.push_back("warning: " + overrides(s, store, owner) + "; its " + what + " not sent there");
  };
  // A flag set above implies that its owner exists, which the dereferences rely on. Owners can
  // differ, say a token from a context and a certificate from the top level, and then each gets
  // its own warning.
  if (s.tokenWithheld && s.clientCertWithheld && tokenOwner->name == certOwner->name) {
    note(*tokenOwner, "token and client certificate are");
    return;
  }
  if (s.tokenWithheld) note(*tokenOwner, "token is");
  if (s.clientCertWithheld) note(*certOwner, "client certificate is");
}

// Gives the base URL that a token of this run belongs to, or nothing if the working folder's file
// set the one in effect. Otherwise the api_url stored with the selected context counts, or the
// top-level one when no context is selected. If context prod stores URL A and --api-url gives B,
// the answer is A; if prod stores none, it is B.
std::optional<std::string> tokenHome(const Settings& s, const config::Store& store) {
  if (store.fileIsShared())
    return s.apiURLSource == Source::context || s.apiURLSource == Source::file ? std::nullopt
                                                                               : std::optional(s.apiURL);
  std::optional<Owner> owner = ownerOf(s.context.empty() ? Source::file : Source::context, s, store);
  return owner ? owner->url : s.apiURL;
}

std::string workingFolderBaseURL(const Settings& s, const config::Store& store) {
  // Any source but the file's top level is described as a context, so call this only when the base
  // URL came from one of the two, as it does when tokenHome gives nothing for a shared file.
  const std::string where = s.apiURLSource == Source::file ? "api_url" : "api_url of context " + s.context;
  return text::redactedURL(s.apiURL) + " (" + where + " from " + shownFile(store) +
         "); name the platform with --api-url, TARNELLE_API_URL or a context in " +
         homeShown(userConfigFile());
}

std::string contextOverride(const Settings& s, const config::Store& store, const std::string& name) {
  // An empty result means there is nothing to warn about, which also covers a context without an
  // api_url and one whose URL equals that in effect.
  if (s.apiURLSource != Source::option && s.apiURLSource != Source::variable) return "";
  std::optional<std::string> url = textAt(store, "contexts." + name + ".api_url");
  if (!url || *url == s.apiURL) return "";
  return overrides(s, store, Owner{"context " + text::quote(name), *url});
}

client::Credentials credentialsOf(const Settings& settings) {
  const std::string cert = settings.clientCertWithheld ? "" : settings.clientCert;
  // Withholding the certificate must drop its key too; a key left alone would reach the last
  // branch below and be reported as lacking a certificate.
  const std::string givenKey = settings.clientCertWithheld ? "" : settings.clientKey;
  // A certificate file without a key file holds the key too.
  const std::string& key = givenKey.empty() ? cert : givenKey;
  client::Credentials c{settings.tokenWithheld ? std::string() : settings.token,
                        settings.tokenOrigin,
                        settings.caFile,
                        cert,
                        key,
                        {}};
  // Problems travel in `unusable` instead of being returned, and only the first is kept: an
  // unknown context hides any trouble with the certificate or key.
  if (settings.unknownContext.failed()) {
    c.unusable = settings.unknownContext;
  } else if (!cert.empty()) {
    Result<std::string> identity = client::checkClientIdentity(cert, givenKey);
    if (!identity) c.unusable = identity.error();
  } else if (!givenKey.empty()) {
    c.unusable = Error("client key " + settings.clientKey +
                       ": no client_cert (or TARN_CLIENT_CERT) goes with it");
  }
  return c;
}

// Expects a dotted key, already folded as runConfigSet does it: "contexts.prod.token" matches,
// "mytoken" does not.
bool isTokenKey(std::string_view key) { return key == "token" || key.ends_with(".token"); }

std::string shownSecretsMasked(std::string_view text) {
  // Masked once: a mask masked again would hide the letters it leaves to tell secrets apart.
  return text.find(":/") != std::string_view::npos ? text::maskedURLsIn(text) : text::maskedURL(text);
}

config::Mapping withSecretsMasked(config::Mapping settings) {
  // masked replaces scalars and keeps mappings as mappings, so the outer value still has one to
  // dereference.
  return std::move(*masked(std::move(settings), false).mapping());
}

std::string withTokensMasked(std::string text, const config::Store& store, std::string_view extra) {
  std::vector<std::string> tokens;
  // Only the key names are used from allSettings; the values to search for are those fileValue
  // returns.
  for (const auto& [key, ignored] : store.allSettings()) {
    if (std::optional<config::Value> v = store.fileValue(key)) collectTokens(*v, key == "token", tokens);
  }
  // Keys here may be dotted paths, hence isTokenKey instead of a plain comparison with "token".
  for (const auto& [key, value] : store.foldedAway()) collectTokens(value, isTokenKey(key), tokens);
  if (!extra.empty()) tokens.emplace_back(extra);
  for (const std::string& token : tokens) {
    const std::string mask = text::maskedSecret(token);
    // The search resumes behind the inserted mask. Starting again at the same place could loop
    // without end if the mask contained the token, as it might with a token of one letter.
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + mask.size()))
      text.replace(at, token.size(), mask);
  }
  return text;
}

}  // namespace tarn::cmd
