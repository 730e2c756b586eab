#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "cmd/common.h"
#include "cmd/config.h"
#include "cmd/config_actions.h"
#include "cmd/credentials.h"
#include "cmd/setting_keys.h"
#include "cmd/settings.h"
#include "config/file_io.h"
#include "config/path.h"
#include "config/update_lock.h"
#include "text/quote.h"
#include "text/redact.h"
#include "util/env.h"

namespace tarn::cmd {
namespace {

// The user configuration folder, or "." when it cannot be determined. A
// relative XDG_CONFIG_HOME is ignored, as the search ignores it.
std::string configDir() {
  std::string xdg = envOr("XDG_CONFIG_HOME", "");
  if (xdg.starts_with('/')) return xdg;
  std::string home = envOr("HOME", "");
  return home.empty() ? "." : home + "/.config";
}

bool isAbsent(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool holdsToken(const config::Mapping& settings) {
  for (const auto& [key, value] : settings) {
    if (key == "token" && !value.isNull()) return true;
    if (const config::Mapping* inner = value.mapping(); inner != nullptr && holdsToken(*inner)) return true;
  }
  return false;
}

}  // namespace

std::string userConfigFile() { return config::joinPath(configDir(), "tarn.yaml"); }

std::string credentialFile(const RunContext& ctx) {
  const std::string& inUse = ctx.store.fileInUse();
  return inUse.empty() || ctx.store.fileIsShared() ? userConfigFile() : inUse;
}

Status workingFolderContext(const RunContext& ctx, const std::string& command, const std::string& name) {
  if (!ctx.store.fileIsShared() || name.empty()) return {};
  return Error(
      command + ": context " + text::quote(name) + " is defined in " + ctx.store.fileInUse() +
      ", a file of the working folder, which tarn never writes; name it with --config to write it there");
}

Status updateConfigFile(const std::string& path, const std::function<void(config::Store&)>& change,
                        bool secret) {
  // Held from the read to the replace, so that concurrent runs each keep the
  // keys the others set.
  Result<config::UpdateLock> lock = config::UpdateLock::take(path, config::newFileMode,
                                                             std::chrono::seconds(30));
  if (!lock) return lock.error();
  // Only a run that died mid-way leaves one, and holding the lock means no
  // other run is writing its own now.
  config::removeStaleTemporaries(path, std::chrono::minutes(1));

  config::Store store;
  store.useFile(path);
  // Rewriting a file that exists but did not read would keep only the new key.
  const Status unread = store.read();
  const bool absent = unread.failed() && isAbsent(path);
  if (unread.failed() && !absent) {
    return wrap("", Error(*unread), " (the file is left as it is; fix or remove it first)");
  }
  if (Status lost = store.rewriteLoss(); lost.failed()) {
    return wrap("", std::move(*lost), " (the file is left as it is)");
  }
  change(store);
  // A change that leaves nothing to keep makes no file: an empty one would
  // come first in the search all the same.
  if (absent && store.allSettings().empty()) return {};
  // A file that holds a credential is the user's alone.
  const mode_t mode = secret || holdsToken(store.allSettings()) ? config::privateFileMode
                                                                : config::newFileMode;
  if (Status failed = store.write(mode); failed.failed()) {
    if (store.writeNew(mode).failed()) {
      return wrap("write " + path + ": ", std::move(*failed),
                  " (tried overwriting the file, then creating it only if absent)");
    }
  }
  return {};
}

Status runConfigSet(RunContext& ctx, const cli::Args& args) {
  const std::string& key = args[0];
  const std::string& value = args[1];
  // A value of one of tarn's own keys that every later run would ignore (with
  // a warning) is not written. An output format tarn does not know selects
  // the text form, so it is written, with the same warning a run gives.
  const SettingKey* read = findSettingKey(key);
  const bool outputForm = read != nullptr && read->kind == SettingKind::outputForm;
  if (std::optional<std::string> form = read != nullptr && !outputForm ? refusal(*read, value) : std::nullopt)
    return Error("config set: " + key + " must be " + *form + ", not " + text::quote(value) +
                 "; nothing was written");
  const std::string configFile = userConfigFile();
  // A password in a URL is a credential too.
  const bool secret = text::redactedURL(value) != value;
  if (Status failed = updateConfigFile(
          configFile, [&](config::Store& store) { store.set(key, value); }, secret);
      failed.failed())
    return wrap("config set: ", *failed);
  const std::string shown = isTokenKey(config::foldKey(key)) ? text::maskedSecret(value)
                                                             : text::quote(text::maskedURL(value));
  say(ctx, "Set " + key + "=" + shown + " in " + configFile + "\n");
  if (std::string unknown = outputForm ? unknownOutputFormat(value) : ""; !unknown.empty())
    warn(ctx, unknown);
  warnUnread(ctx, configFile, "", "the value set");
  return {};
}

Status runConfigUnset(RunContext& ctx, const cli::Args& args) {
  const std::string& key = args[0];
  const std::string configFile = userConfigFile();
  // What is not there is left alone: a rewrite would still drop the file's comments.
  config::Store peek;
  peek.useFile(configFile);
  (void)peek.read();
  std::optional<config::Value> held = peek.fileValue(key);
  if (!held || held->isNull()) {
    (void)ctx.err.write("config unset: " + key + " is not set in " + configFile + "; nothing to remove\n");
    return {};
  }
  if (Status failed = updateConfigFile(configFile, [&](config::Store& store) { store.remove(key); });
      failed.failed())
    return wrap("config unset: ", *failed);
  say(ctx, "Unset " + key + " in " + configFile + "\n");
  warnUnread(ctx, configFile, "", "the change");
  return {};
}

void warnUnread(const RunContext& ctx, const std::string& written, const std::string& configPath,
                const std::string& what) {
  // Written, but perhaps never read: another file may come first in the search
  // (tarn.json beside it, a folder searched earlier).
  config::Store run;
  prepareRunStore(run, configPath);
  if (!run.fileInUse().empty() && !sameFile(run.fileInUse(), written)) {
    warn(ctx, "warning: " + written + " is not read: " + run.fileInUse() + " comes first, so " + what +
                  " has no effect");
  }
}

}  // namespace tarn::cmd
