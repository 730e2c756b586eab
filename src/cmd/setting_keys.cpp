/*
 * Looks up rows of the settings table by name and decides whether a value suits a row. Lookups end
 * in `topLevel`, a scan of the table for an exact name. The readers turn a loosely typed value
 * into a text, boolean, count, duration or colour mode, and return empty when it does not fit.
 * `refusal` passes a text through the same boolean, count, duration and colour readers that
 * resolving the settings uses, so both agree on what is valid, and it words a misfit with
 * `acceptedForm`.
 */
#include "cmd/setting_keys.h"

#include <cstdlib>

#include "cli/value.h"
#include "config/store.h"
#include "util/duration.h"

namespace tarn::cmd {
namespace {

bool isScalar(const config::Value& v) {
  return !std::holds_alternative<config::List>(v.data) && v.mapping() == nullptr;
}

// "a.b.c" split at its first dot: "a" and "b.c".
std::pair<std::string_view, std::string_view> firstSegment(std::string_view dotted) {
  size_t dot = dotted.find('.');
  if (dot == std::string_view::npos) return {dotted, {}};
  return {dotted.substr(0, dot), dotted.substr(dot + 1)};
}

const SettingKey* topLevel(std::string_view key) {
  for (const SettingKey& k : settingKeys) {
    if (k.key == key) return &k;
  }
  return nullptr;
}

}  // namespace

const SettingKey* findSettingKey(std::string_view dotted) {
  // The segments below are views into `folded`, so it has to live until the end of the function.
  // The row returned lies in the constant table and outlives the call.
  const std::string folded = config::foldKey(dotted);
  // The whole name is tried before any split because a row's key may hold a dot itself:
  // plugins.pass_token would otherwise split into `plugins` and `pass_token` and be refused.
  if (const SettingKey* whole = topLevel(folded)) return whole;
  auto [head, rest] = firstSegment(folded);
  if (rest.empty()) return topLevel(head);
  if (head != "contexts") return nullptr;
  // contexts.prod.ca_file gives `prod` and `ca_file`, a row marked for contexts.
  // contexts.prod.timeout finds a row without that mark, and contexts..token has an empty name, so
  // both give null.
  auto [name, key] = firstSegment(rest);
  const SettingKey* found = name.empty() ? nullptr : topLevel(key);
  return found != nullptr && found->inContext ? found : nullptr;
}

// Compares the name as given, without folding its case, so callers pass the table's own lower-case
// spelling.
const SettingKey& settingKey(std::string_view key) {
  const SettingKey* found = topLevel(key);
  if (found == nullptr) std::abort();
  return *found;
}

std::string acceptedForm(const SettingKey& key) {
  // There is no default case: a kind that gets no wording of its own comes out as "a text".
  switch (key.kind) {
    case SettingKind::url: return "a URL that begins with http:// or https://";
    case SettingKind::outputForm: return "table, json or yaml";
    case SettingKind::contexts: return "a mapping of context names to their keys";
    case SettingKind::aliases: return "a mapping of alias names to command lines";
    case SettingKind::boolean: return "true or false";
    case SettingKind::count:
      return "a whole number from " + std::to_string(key.least) + " to " + std::to_string(key.most);
    case SettingKind::duration: return "a duration above 0s, such as 45s or 2m";
    case SettingKind::colorMode: return "auto, always or never";
    case SettingKind::text:
    case SettingKind::file:
    case SettingKind::secret:
    case SettingKind::contextName: break;
  }
  return "a text";
}

std::optional<std::string> refusal(const SettingKey& key, std::string_view text) {
  const config::Value v{std::string(text)};
  bool fits = true;
  switch (key.kind) {
    case SettingKind::url: fits = text.starts_with("http://") || text.starts_with("https://"); break;
    case SettingKind::outputForm: fits = text == "table" || text == "json" || text == "yaml"; break;
    case SettingKind::contexts:
    // A text is never a mapping, so these two kinds refuse whatever is given.
    case SettingKind::aliases: fits = false; break;
    case SettingKind::boolean: fits = readBool(v).has_value(); break;
    // For `parallel`, 64 fits, while 0 and 65 are refused with "a whole number from 1 to 64".
    case SettingKind::count: fits = readCount(key, v).has_value(); break;
    case SettingKind::duration: fits = readDuration(v).has_value(); break;
    case SettingKind::colorMode: fits = readColorMode(v).has_value(); break;
    case SettingKind::text:
    case SettingKind::file:
    case SettingKind::secret:
    case SettingKind::contextName: break;
  }
  if (fits) return std::nullopt;
  return acceptedForm(key);
}

std::optional<std::string> readText(const config::Value& v) {
  if (const auto* text = std::get_if<std::string>(&v.data)) return *text;
  return std::nullopt;
}

// A token written as digits is still the token. Lists and mappings are not
// read, so a warning shows nothing of a secret.
std::optional<std::string> readScalarText(const config::Value& v) {
  if (!isScalar(v)) return std::nullopt;
  return config::valueText(v);
}

// The spellings `--verbose=<value>` accepts, and booleans and numbers written
// the same way.
std::optional<bool> readBool(const config::Value& v) {
  if (const auto* b = std::get_if<bool>(&v.data)) return *b;
  if (!isScalar(v)) return std::nullopt;
  Result<bool> parsed = cli::parseBool(config::valueText(v));
  return parsed ? std::optional<bool>(*parsed) : std::nullopt;
}

std::optional<int64_t> readCount(const SettingKey& key, const config::Value& v) {
  if (!isScalar(v)) return std::nullopt;
  Result<int64_t> n = cli::parseInt(config::valueText(v));
  // Both ends of the range are allowed.
  if (!n || *n < key.least || *n > key.most) return std::nullopt;
  return *n;
}

std::optional<std::chrono::milliseconds> readDuration(const config::Value& v) {
  const auto* text = std::get_if<std::string>(&v.data);
  // A value that is not a text becomes a failed result, so the test below covers it together with
  // a text that does not parse. A value held as a plain number is therefore not read as a
  // duration.
  Result<std::chrono::milliseconds> d = text ? parseDuration(*text) : Error("");
  if (!d || d->count() == 0) return std::nullopt;
  return *d;
}

std::optional<ColorMode> readColorMode(const config::Value& v) {
  const auto* text = std::get_if<std::string>(&v.data);
  if (text == nullptr) return std::nullopt;
  // The spelling must match exactly: "Always" is not read.
  if (*text == "auto") return ColorMode::automatic;
  if (*text == "always") return ColorMode::always;
  if (*text == "never") return ColorMode::never;
  return std::nullopt;
}

}  // namespace tarn::cmd
