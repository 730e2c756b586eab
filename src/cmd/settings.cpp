#include "cmd/settings.h"

#include <sys/stat.h>

#include <cstdlib>

#include "cli/value.h"
#include "cmd/context.h"
#include "cmd/credentials.h"
#include "cmd/look.h"
#include "cmd/setting_keys.h"
#include "cmd/transport_env.h"
#include "config/path.h"
#include "text/quote.h"
#include "util/cores.h"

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

std::string wrongKind(const std::string& where, const config::Value& v, const std::string& wanted) {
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

// Where a setting is looked for after its option and its variable: the keys of
// the selected context, then the file's top level.
struct Sources {
  const config::Store& store;
  std::optional<config::Mapping> context = {};  // the selected context's keys
  std::string contextWhere = {};                // "context staging in <file>"
  bool file = true;                             // the file's keys count, the context's too
};

// One setting: the first source that holds a value of the wanted kind; a
// source of the wrong kind adds a warning and the next one is asked.
template <class T, class Convert>
std::optional<T> firstOf(const SettingKey& setting, const Sources& from, Convert convert, Settings& out,
                         std::string* origin = nullptr, Source* source = nullptr) {
  const std::string variableName(setting.variable);
  const char* key = setting.key.data();
  // The textual kinds read any text: what they must hold is checked where they are used.
  const std::string wanted = std::is_same_v<T, std::string> ? "a text" : acceptedForm(setting);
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
  if (std::optional<config::Value> v = variable(variableName.c_str())) {
    if (std::optional<T> value = take(*v, variableName, variableName, Source::variable)) return value;
  }
  if (!from.file) return std::nullopt;
  if (from.context && setting.inContext) {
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
    name = firstOf<std::string>(settingKey("current_context"), from, readText, s, &s.contextOrigin);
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
  if (const cli::Option* o = givenOption(root, "request-timeout")) {
    given.requestTimeout = *std::get<std::chrono::milliseconds*>(o->target);
  }
  return given;
}

std::string unknownOutputFormat(std::string_view format) {
  std::optional<std::string> known = refusal(settingKey("output"), format);
  if (!known) return "";
  return "warning: unknown output format " + text::quote(format) + " selects the text form; use " + *known;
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
  } else if (std::optional<std::string> url = firstOf<std::string>(settingKey("api_url"), from, readText, s,
                                                                   &s.apiURLOrigin, &s.apiURLSource)) {
    s.apiURL = *url;
  } else {
    s.apiURL = defaultAPIURL;
    s.apiURLOrigin = "built in";
  }
  s.output = given.output ? *given.output
                          : firstOf<std::string>(settingKey("output"), from, readText, s)
                                .value_or(defaultOutputFormat);
  s.verbose = given.verbose ? *given.verbose
                            : firstOf<bool>(settingKey("verbose"), from, readBool, s).value_or(false);
  s.parallelOrigin = "built in";
  const SettingKey& parallel = settingKey("parallel");
  s.parallel = firstOf<int64_t>(
                   parallel, from, [&](const config::Value& v) { return readCount(parallel, v); }, s,
                   &s.parallelOrigin)
                   .value_or(1);
  // One core runs threads one after the other: they would only add the cost
  // of handing work over.
  const SettingKey& threads = settingKey("threads");
  s.listThreads = firstOf<int64_t>(
                      threads, from, [&](const config::Value& v) { return readCount(threads, v); }, s)
                      .value_or(usableCores()) > 1;
  s.transport = transportFromEnvironment();
  s.color = firstOf<ColorMode>(settingKey("color"), from, readColorMode, s).value_or(ColorMode::automatic);
  s.pager = pagerCommand();
  // A file that came with the working folder names no credentials.
  Sources credentials = from;
  credentials.file = !store.fileIsShared();
  s.token = firstOf<std::string>(settingKey("token"), credentials, readScalarText, s, &s.tokenOrigin,
                                 &s.tokenSource)
                .value_or("");
  s.passToken = firstOf<bool>(settingKey("plugins.pass_token"), credentials, readBool, s).value_or(false);
  struct stat st {};
  if (!s.token.empty() && s.tokenOrigin != "from TARNELLE_TOKEN" &&
      ::stat(store.fileInUse().c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    s.warnings.push_back("warning: " + store.fileInUse() + " holds a token that others can read; chmod 600 " +
                         store.fileInUse());
  }
  // A file the configuration file names is found beside it, one a variable
  // names from the working folder.
  auto path = [&](const char* key, std::string* origin = nullptr, Source* source = nullptr) {
    Source kind = Source::builtIn;
    std::string value = firstOf<std::string>(settingKey(key), credentials, readText, s, origin, &kind)
                            .value_or("");
    if (source) *source = kind;
    if (value.starts_with('/') || kind == Source::builtIn || kind == Source::variable) return value;
    return config::joinPath(config::parentFolder(store.fileInUse()), value);
  };
  s.caFile = path("ca_file");
  s.clientCert = path("client_cert", &s.clientCertOrigin, &s.clientCertSource);
  s.clientKey = path("client_key");
  if (store.fileIsShared()) {
    if (std::string ignored = ignoredCredentials(store); !ignored.empty()) s.warnings.push_back(ignored);
  }
  bindCredentials(s, store, session);
  s.transport.credentials = credentialsOf(s);
  if (given.requestTimeout) {
    s.transport.requestTimeout = *given.requestTimeout;
    s.requestTimeoutOrigin = "from --request-timeout";
  } else if (auto timeout = firstOf<std::chrono::milliseconds>(settingKey("timeout"), from, readDuration, s,
                                                               &s.requestTimeoutOrigin)) {
    s.transport.requestTimeout = *timeout;
  }
  return s;
}

}  // namespace tarn::cmd
