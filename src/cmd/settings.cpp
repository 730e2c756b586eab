#include "cmd/settings.h"

#include <cstdlib>

#include "cli/value.h"
#include "cmd/context.h"
#include "cmd/look.h"
#include "cmd/transport_env.h"
#include "text/quote.h"

namespace tarn::cmd {
namespace {

// The value as a warning names it: texts quoted, numbers and booleans as
// written, lists and mappings by their kind.
std::string described(const config::Value& v) {
  if (const auto* text = std::get_if<std::string>(&v.data)) return text::quote(*text);
  if (std::holds_alternative<config::List>(v.data)) return "a list";
  if (v.mapping() != nullptr) return "a mapping";
  return config::valueText(v);
}

std::string wrongKind(const std::string& where, const config::Value& v, const char* wanted) {
  return "warning: " + where + " is " + described(v) + ", not " + wanted + "; ignored";
}

// A non-empty variable, as a value of the file would be.
std::optional<config::Value> variable(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return config::Value(v);
}

std::optional<config::Value> fileSetting(const config::Store& store, const char* key) {
  std::optional<config::Value> v = store.fileValue(key);
  const auto* text = v ? std::get_if<std::string>(&v->data) : nullptr;
  if (text != nullptr && text->empty()) return std::nullopt;
  return v;
}

std::optional<std::string> asText(const config::Value& v) {
  if (const auto* text = std::get_if<std::string>(&v.data)) return *text;
  return std::nullopt;
}

// The spellings `--verbose=<value>` accepts, and booleans and numbers written
// the same way.
std::optional<bool> asBool(const config::Value& v) {
  if (const auto* b = std::get_if<bool>(&v.data)) return *b;
  if (std::holds_alternative<config::List>(v.data) || v.mapping() != nullptr) return std::nullopt;
  Result<bool> parsed = cli::parseBool(config::valueText(v));
  return parsed ? std::optional<bool>(*parsed) : std::nullopt;
}

// A whole number of requests at once, within what --parallel accepts.
std::optional<int64_t> asParallel(const config::Value& v) {
  if (std::holds_alternative<config::List>(v.data) || v.mapping() != nullptr) return std::nullopt;
  Result<int64_t> n = cli::parseInt(config::valueText(v));
  if (!n || *n < 1 || *n > mostParallel) return std::nullopt;
  return *n;
}

std::optional<ColorMode> asColorMode(const config::Value& v) {
  const auto* text = std::get_if<std::string>(&v.data);
  if (text == nullptr) return std::nullopt;
  if (*text == "auto") return ColorMode::automatic;
  if (*text == "always") return ColorMode::always;
  if (*text == "never") return ColorMode::never;
  return std::nullopt;
}

// One setting: the first source that holds a value of the wanted kind; a
// source of the wrong kind adds a warning and the next one is asked.
template <class T, class Convert>
std::optional<T> firstOf(const char* variableName, const config::Store& store, const char* key,
                         Convert convert, const char* wanted, Settings& out, std::string* origin = nullptr) {
  if (std::optional<config::Value> v = variable(variableName)) {
    if (std::optional<T> value = convert(*v)) {
      if (origin) *origin = std::string("from ") + variableName;
      return value;
    }
    out.warnings.push_back(wrongKind(variableName, *v, wanted));
  }
  if (std::optional<config::Value> v = fileSetting(store, key)) {
    std::string where = std::string(key) + " in " + store.fileInUse();
    if (std::optional<T> value = convert(*v)) {
      if (origin) *origin = "from " + where;
      return value;
    }
    out.warnings.push_back(wrongKind(where, *v, wanted));
  }
  return std::nullopt;
}

// The global option of that name when it appeared on the command line.
const cli::Option* givenOption(const cli::Command& root, std::string_view name) {
  for (const cli::Option& o : root.persistentOptions) {
    if (o.name == name && o.changed) return &o;
  }
  return nullptr;
}

}  // namespace

GivenOptions givenOptions(const cli::Command& root) {
  GivenOptions given;
  if (const cli::Option* o = givenOption(root, "api-url")) {
    given.apiURL = *std::get<std::string*>(o->target);
  }
  if (const cli::Option* o = givenOption(root, "output")) {
    given.output = *std::get<std::string*>(o->target);
  }
  if (const cli::Option* o = givenOption(root, "verbose")) {
    given.verbose = *std::get<bool*>(o->target);
  }
  return given;
}

Settings resolveSettings(const GivenOptions& given, const config::Store& store) {
  Settings s;
  if (given.apiURL) {
    s.apiURL = *given.apiURL;
    s.apiURLOrigin = "from --api-url";
  } else if (std::optional<std::string> url = firstOf<std::string>("TARNELLE_API_URL", store, "api_url",
                                                                   asText, "a text", s, &s.apiURLOrigin)) {
    s.apiURL = *url;
  } else {
    s.apiURL = defaultAPIURL;
    s.apiURLOrigin = "built in";
  }
  s.output = given.output ? *given.output
                          : firstOf<std::string>("TARN_OUTPUT", store, "output", asText, "a text", s)
                                .value_or(defaultOutputFormat);
  s.verbose = given.verbose ? *given.verbose
                            : firstOf<bool>("TARN_VERBOSE", store, "verbose", asBool, "true or false", s)
                                  .value_or(false);
  s.parallelOrigin = "built in";
  s.parallel = firstOf<int64_t>("TARN_PARALLEL", store, "parallel", asParallel, "a whole number from 1 to 64",
                                s, &s.parallelOrigin)
                   .value_or(1);
  s.transport = transportFromEnvironment();
  s.color = firstOf<ColorMode>("TARN_COLOR", store, "color", asColorMode, "auto, always or never", s)
                .value_or(ColorMode::automatic);
  s.pager = pagerCommand();
  return s;
}

}  // namespace tarn::cmd
