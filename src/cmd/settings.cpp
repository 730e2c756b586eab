#include "cmd/settings.h"

#include <sys/stat.h>

#include <cstdlib>

#include "cli/value.h"
#include "cmd/context.h"
#include "cmd/credentials.h"
#include "cmd/look.h"
#include "cmd/transport_env.h"
#include "config/path.h"
#include "text/quote.h"
#include "util/cores.h"
#include "util/duration.h"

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
  const char* v = *name != '\0' ? std::getenv(name) : nullptr;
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

// The most threads a list may use: 1, or any more.
std::optional<int64_t> asThreads(const config::Value& v) {
  if (std::holds_alternative<config::List>(v.data) || v.mapping() != nullptr) return std::nullopt;
  Result<int64_t> n = cli::parseInt(config::valueText(v));
  if (!n || *n < 1 || *n > mostThreads) return std::nullopt;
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

// Where a setting is looked for after its option and its variable: the keys of
// the selected context, then the file's top level.
struct Sources {
  const config::Store& store;
  std::optional<config::Mapping> context = {};  // the selected context's keys
  std::string contextWhere = {};                // "context staging in <file>"
  bool file = true;                             // the file's keys count, the context's too
};

// Any scalar as text: a token written as digits is still the token. Lists and
// mappings are named by kind, so a warning shows nothing of a secret.
std::optional<std::string> asScalarText(const config::Value& v) {
  if (std::holds_alternative<config::List>(v.data) || v.mapping() != nullptr) return std::nullopt;
  return config::valueText(v);
}

// One setting: the first source that holds a value of the wanted kind; a
// source of the wrong kind adds a warning and the next one is asked.
template <class T, class Convert>
std::optional<T> firstOf(const char* variableName, const Sources& from, const char* key, Convert convert,
                         const char* wanted, Settings& out, std::string* origin = nullptr,
                         Source* source = nullptr) {
  auto take = [&](const config::Value& v, const std::string& where, const std::string& named,
                  Source kind) -> std::optional<T> {
    if (std::optional<T> value = convert(v)) {
      if (origin) *origin = "from " + named;
      if (source) *source = kind;
      return value;
    }
    out.warnings.push_back(wrongKind(where, v, wanted));
    return std::nullopt;
  };
  if (std::optional<config::Value> v = variable(variableName)) {
    if (std::optional<T> value = take(*v, variableName, variableName, Source::variable)) return value;
  }
  if (!from.file) return std::nullopt;
  if (from.context) {
    auto found = from.context->find(key);
    const auto* text = found != from.context->end() ? std::get_if<std::string>(&found->second.data) : nullptr;
    if (found != from.context->end() && !found->second.isNull() && (text == nullptr || !text->empty())) {
      if (std::optional<T> value = take(found->second, key + (" of " + from.contextWhere), from.contextWhere,
                                        Source::context))
        return value;
    }
  }
  if (std::optional<config::Value> v = fileSetting(from.store, key)) {
    std::string where = std::string(key) + " in " + from.store.fileInUse();
    if (std::optional<T> value = take(*v, where, where, Source::file)) return value;
  }
  return std::nullopt;
}

// The context --context, TARN_CONTEXT or current_context names, looked up in
// the file's `contexts`; a name it does not hold is `unknownContext`.
Sources selectContext(const GivenOptions& given, const config::Store& store, Settings& s) {
  Sources from{store};
  std::optional<std::string> name;
  if (given.context && !given.context->empty()) {
    name = *given.context;
    s.contextOrigin = "from --context";
  } else {
    name = firstOf<std::string>("TARN_CONTEXT", from, "current_context", asText, "a text", s,
                                &s.contextOrigin);
  }
  if (!name) return from;
  s.context = config::foldKey(*name);
  std::optional<config::Value> contexts = store.fileValue("contexts");
  const config::Mapping* all = contexts ? contexts->mapping() : nullptr;
  if (auto found = all ? all->find(s.context) : config::Mapping::const_iterator();
      all != nullptr && found != all->end() && found->second.mapping() != nullptr) {
    from.context = *found->second.mapping();
    from.contextWhere = "context " + s.context + " in " + store.fileInUse();
    return from;
  }
  s.unknownContext = Error("unknown context " + text::quote(s.context) + " (" + s.contextOrigin + "); " +
                           knownContexts(store));
  return from;
}

// The global option of that name when it appeared on the command line.
const cli::Option* givenOption(const cli::Command& root, std::string_view name) {
  for (const cli::Option& o : root.persistentOptions) {
    if (o.name == name && o.changed) return &o;
  }
  return nullptr;
}

// A duration above zero, written as the duration options take it.
std::optional<std::chrono::milliseconds> asTimeout(const config::Value& v) {
  const auto* text = std::get_if<std::string>(&v.data);
  Result<std::chrono::milliseconds> d = text ? parseDuration(*text) : Error("");
  if (!d || d->count() == 0) return std::nullopt;
  return *d;
}

}  // namespace

GivenOptions givenOptions(const cli::Command& root) {
  GivenOptions given;
  if (const cli::Option* o = givenOption(root, "context")) {
    given.context = *std::get<std::string*>(o->target);
  }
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

std::vector<std::string> contextNames(const config::Store& store) {
  std::vector<std::string> names;
  std::optional<config::Value> contexts = store.fileValue("contexts");
  if (const config::Mapping* m = contexts ? contexts->mapping() : nullptr) {
    for (const auto& [name, keys] : *m) {
      if (keys.mapping() != nullptr) names.push_back(name);
    }
  }
  return names;
}

std::string knownContexts(const config::Store& store) {
  std::string known;
  for (const std::string& n : contextNames(store)) known += (known.empty() ? "" : ", ") + n;
  return known.empty() ? "the configuration file defines no contexts" : "known contexts: " + known;
}

Settings resolveSettings(const GivenOptions& given, const config::Store& store, client::Session& session) {
  Settings s;
  const Sources from = selectContext(given, store, s);
  if (given.apiURL) {
    s.apiURL = *given.apiURL;
    s.apiURLOrigin = "from --api-url";
    s.apiURLSource = Source::option;
  } else if (std::optional<std::string> url = firstOf<std::string>("TARNELLE_API_URL", from, "api_url",
                                                                   asText, "a text", s, &s.apiURLOrigin,
                                                                   &s.apiURLSource)) {
    s.apiURL = *url;
  } else {
    s.apiURL = defaultAPIURL;
    s.apiURLOrigin = "built in";
  }
  s.output = given.output ? *given.output
                          : firstOf<std::string>("TARN_OUTPUT", from, "output", asText, "a text", s)
                                .value_or(defaultOutputFormat);
  s.verbose = given.verbose
                  ? *given.verbose
                  : firstOf<bool>("TARN_VERBOSE", Sources{store}, "verbose", asBool, "true or false", s)
                        .value_or(false);
  s.parallelOrigin = "built in";
  s.parallel = firstOf<int64_t>("TARN_PARALLEL", Sources{store}, "parallel", asParallel,
                                "a whole number from 1 to 64", s, &s.parallelOrigin)
                   .value_or(1);
  // One core runs threads one after the other: they would only add the cost
  // of handing work over.
  s.listThreads = firstOf<int64_t>("TARN_THREADS", Sources{store}, "threads", asThreads,
                                   "a whole number from 1 to 1024", s)
                      .value_or(usableCores()) > 1;
  s.transport = transportFromEnvironment();
  s.color = firstOf<ColorMode>("TARN_COLOR", Sources{store}, "color", asColorMode, "auto, always or never", s)
                .value_or(ColorMode::automatic);
  s.pager = pagerCommand();
  // A file that came with the working folder names no credentials.
  Sources credentials = from;
  credentials.file = !store.fileIsShared();
  s.token = firstOf<std::string>("TARNELLE_TOKEN", credentials, "token", asScalarText, "a text", s,
                                 &s.tokenOrigin, &s.tokenSource)
                .value_or("");
  struct stat st {};
  if (!s.token.empty() && s.tokenOrigin != "from TARNELLE_TOKEN" &&
      ::stat(store.fileInUse().c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    s.warnings.push_back("warning: " + store.fileInUse() + " holds a token that others can read; chmod 600 " +
                         store.fileInUse());
  }
  // A file the configuration file names is found beside it, one a variable
  // names from the working folder.
  auto path = [&](const char* variableName, const char* key, std::string* origin = nullptr,
                  Source* source = nullptr) {
    Source kind = Source::builtIn;
    std::string value =
        firstOf<std::string>(variableName, credentials, key, asText, "a text", s, origin, &kind).value_or("");
    if (source) *source = kind;
    if (value.starts_with('/') || kind == Source::builtIn || kind == Source::variable) return value;
    return config::joinPath(config::parentFolder(store.fileInUse()), value);
  };
  s.caFile = path("", "ca_file");
  s.clientCert = path("TARN_CLIENT_CERT", "client_cert", &s.clientCertOrigin, &s.clientCertSource);
  s.clientKey = path("TARN_CLIENT_KEY", "client_key");
  if (store.fileIsShared()) {
    if (std::string ignored = ignoredCredentials(store); !ignored.empty()) s.warnings.push_back(ignored);
  }
  bindCredentials(s, store, session);
  s.transport.credentials = credentialsOf(s);
  if (auto timeout = firstOf<std::chrono::milliseconds>("TARN_TIMEOUT", Sources{store}, "timeout", asTimeout,
                                                        "a duration above 0s, such as 45s or 2m", s,
                                                        &s.requestTimeoutOrigin))
    s.transport.requestTimeout = *timeout;
  return s;
}

}  // namespace tarn::cmd
