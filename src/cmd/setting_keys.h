#pragma once
// Every key of the configuration file that tarn acts on, in one table: its
// kind, the variable read above it, its built-in value and a line about it.
// Resolving the settings, the completion of keys, the README's table of keys
// and the check of a value before it is written all read this table, so a new
// key is one new row.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/value.h"

namespace tarn::cmd {

// What a value of a key must be. The textual kinds (text, url, file, secret,
// outputForm, contextName) read any text; the others read only their own form.
enum class SettingKind {
  text,
  url,          // a base URL with its scheme, http:// or https://
  file,         // a path; a relative one is found beside the configuration file
  secret,       // any scalar, never shown whole
  outputForm,   // table, json or yaml
  contextName,  // the name of an entry of `contexts`
  contexts,     // the mapping of named contexts
  aliases,      // the mapping of alias names to their expansions
  boolean,      // as --verbose= takes it
  count,        // a whole number from `least` to `most`
  duration,     // above zero, as duration options take it
  colorMode,    // auto, always or never
};

struct SettingKey {
  std::string_view key;  // lower case, as every key of the file is
  SettingKind kind;
  std::string_view about;          // one line, plain text
  std::string_view variable = {};  // the variable above the file; empty for none
  // The value without any setting, or words for one that depends on the
  // machine; empty for none.
  std::string_view builtIn = {};
  bool inContext = false;  // also read as contexts.<name>.<key>
  int64_t least = 0;       // the range of a count
  int64_t most = 0;
};

// The built-in base URL used when neither --api-url, TARNELLE_API_URL nor the
// configuration file's api_url is set.
inline constexpr const char* defaultAPIURL = "http://127.0.0.1:8080";
// The output format when neither --output, TARN_OUTPUT nor the file names one.
inline constexpr const char* defaultOutputFormat = "table";
// The most delegation requests `platform audit` keeps in flight at once.
inline constexpr int64_t mostParallel = 64;
// The most threads the `threads` setting names; any number above 1 lets lists
// use the threads they do.
inline constexpr int64_t mostThreads = 1024;

// The README's table of keys lists these rows in this order (a test compares them).
inline constexpr SettingKey settingKeys[] = {
    {"api_url", SettingKind::url, "platform API base URL", "TARNELLE_API_URL", defaultAPIURL, true},
    {"output", SettingKind::outputForm, "output format", "TARN_OUTPUT", defaultOutputFormat, true},
    {"verbose", SettingKind::boolean, "diagnostics on standard error", "TARN_VERBOSE", "false"},
    {"parallel", SettingKind::count, "delegation requests platform audit keeps in flight", "TARN_PARALLEL",
     "1", false, 1, mostParallel},
    {"threads", SettingKind::count, "threads that read and write a list; 1 keeps lists on the calling thread",
     "TARN_THREADS", "1 with one usable processor, else more", false, 1, mostThreads},
    {"color", SettingKind::colorMode, "colour on a terminal", "TARN_COLOR", "auto"},
    {"timeout", SettingKind::duration, "the time one request may take", "TARN_TIMEOUT", "30s"},
    {"token", SettingKind::secret, "bearer token sent to the platform", "TARNELLE_TOKEN", {}, true},
    {"ca_file", SettingKind::file, "certificates trusted instead of the system's", {}, {}, true},
    {"client_cert",
     SettingKind::file,
     "client certificate shown to the platform",
     "TARN_CLIENT_CERT",
     {},
     true},
    {"client_key", SettingKind::file, "private key of the client certificate", "TARN_CLIENT_KEY", {}, true},
    {"current_context", SettingKind::contextName, "context used when none is named", "TARN_CONTEXT"},
    {"contexts", SettingKind::contexts, "named platforms, each with the keys marked for a context"},
    {"aliases", SettingKind::aliases, "your names for command lines, kept by tarn alias"},
    {"plugins.pass_token", SettingKind::boolean, "plugins find the token in TARNELLE_TOKEN", {}, "false"},
};

// The row of a key tarn reads at the top level ("timeout") or in a context
// ("contexts.prod.ca_file"), its letter case ignored; null for any other key.
const SettingKey* findSettingKey(std::string_view dotted);

// The row of a key of the table; a name not in it is a programming error.
const SettingKey& settingKey(std::string_view key);

// What a value must be, worded for a message after "not": "true or false", "a
// whole number from 1 to 64", "a duration above 0s, such as 45s or 2m".
std::string acceptedForm(const SettingKey& key);

// Empty when `text` is a value tarn would act on for `key`; else the accepted
// form, for a message such as "<key> must be <form>".
std::optional<std::string> refusal(const SettingKey& key, std::string_view text);

// `auto`: colour where a person reads the stream (see cmd/look.h).
enum class ColorMode { automatic, always, never };

// The typed readers of a value of the file or a variable: empty when the value
// is not of the kind. Textual kinds take texts alone, secrets any scalar.
std::optional<std::string> readText(const config::Value& v);
std::optional<std::string> readScalarText(const config::Value& v);
std::optional<bool> readBool(const config::Value& v);
std::optional<int64_t> readCount(const SettingKey& key, const config::Value& v);
std::optional<std::chrono::milliseconds> readDuration(const config::Value& v);
std::optional<ColorMode> readColorMode(const config::Value& v);

}  // namespace tarn::cmd
