#pragma once
// The run's credentials: the platform client that carries them, and their
// masked form wherever a listing would otherwise show a token.

#include <string>
#include <string_view>

#include "client/session.h"
#include "cmd/settings.h"
#include "config/store.h"
#include "config/value.h"

namespace tarn::cmd {

// What the transport is told of the settings' token, trust and client
// certificate. An unknown context, or a client certificate that cannot be used
// (a missing file, a key that does not belong to it, an encrypted key), makes
// them unusable: nothing is sent.
client::Credentials credentialsOf(const Settings& settings);

// Whether `key` (dotted, folded) names a token: `token` at any depth.
bool isTokenKey(std::string_view key);

// `settings` with the value of every `token` key, at any depth, masked.
config::Mapping withTokensMasked(config::Mapping settings);

// `text` with every token the store's file holds, and `extra`, masked wherever
// it occurs: for showing a file or the environment as they are.
std::string withTokensMasked(std::string text, const config::Store& store, std::string_view extra);

}  // namespace tarn::cmd
