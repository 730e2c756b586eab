#include "cmd/credentials.h"

#include <vector>

#include "client/tls.h"
#include "text/redact.h"

namespace tarn::cmd {

namespace {

void collectTokens(const config::Value& v, bool underToken, std::vector<std::string>& out) {
  if (const config::Mapping* m = v.mapping()) {
    for (const auto& [key, item] : *m) collectTokens(item, key == "token", out);
  } else if (underToken && !std::holds_alternative<config::List>(v.data)) {
    std::string text = config::valueText(v);
    if (!text.empty()) out.push_back(std::move(text));
  }
}

}  // namespace

client::Credentials credentialsOf(const Settings& settings) {
  // A certificate file without a key file holds the key too.
  const std::string& key = settings.clientKey.empty() ? settings.clientCert : settings.clientKey;
  client::Credentials c{settings.token, settings.tokenOrigin, settings.caFile, settings.clientCert, key, {}};
  if (settings.unknownContext.failed()) {
    c.unusable = settings.unknownContext;
  } else if (!settings.clientCert.empty()) {
    Result<std::string> identity = client::checkClientIdentity(settings.clientCert, settings.clientKey);
    if (!identity) c.unusable = identity.error();
  } else if (!settings.clientKey.empty()) {
    c.unusable = Error("client key " + settings.clientKey +
                       ": no client_cert (or TARN_CLIENT_CERT) goes with it");
  }
  return c;
}

bool isTokenKey(std::string_view key) { return key == "token" || key.ends_with(".token"); }

config::Mapping withTokensMasked(config::Mapping settings) {
  for (auto& [key, value] : settings) {
    if (config::Mapping* inner = value.mapping())
      value = withTokensMasked(std::move(*inner));
    else if (key == "token" && !std::holds_alternative<config::List>(value.data))
      value = text::maskedSecret(config::valueText(value));
  }
  return settings;
}

std::string withTokensMasked(std::string text, const config::Store& store, std::string_view extra) {
  std::vector<std::string> tokens;
  for (const auto& [key, ignored] : store.allSettings()) {
    if (std::optional<config::Value> v = store.fileValue(key)) collectTokens(*v, key == "token", tokens);
  }
  if (!extra.empty()) tokens.emplace_back(extra);
  for (const std::string& token : tokens) {
    const std::string mask = text::maskedSecret(token);
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + mask.size()))
      text.replace(at, token.size(), mask);
  }
  return text;
}

}  // namespace tarn::cmd
