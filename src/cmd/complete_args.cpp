#include "cmd/complete_args.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "client/platform.h"
#include "cmd/config.h"
#include "cmd/credentials.h"
#include "cmd/settings.h"

namespace tarn::cmd {

namespace {

// The settings the command itself would act on: the options on the line so far,
// the variables, the configuration file. Warnings are not for a completion.
Settings settingsFor(RunContext& ctx, const cli::Command& cmd) {
  const cli::Command* root = &cmd;
  while (root->parent != nullptr) root = root->parent;
  prepareRunStore(ctx.store, ctx.options.configPath);
  return resolveSettings(givenOptions(*root), ctx.store, ctx.session);
}

// The normal client of that platform, on a short leash.
client::Platform completionPlatform(RunContext& ctx, const cli::Command& cmd) {
  Settings settings = settingsFor(ctx, cmd);
  ctx.session.settings = std::move(settings.transport);
  client::Platform p(ctx.session, settings.apiURL);
  p.client.timeout = completionBudget;
  p.client.tlsHandshakeTimeout = completionBudget;
  return p;
}

// "alpha (running)", leaving out what the platform did not say.
std::string describe(std::string_view name, std::string_view detail) {
  std::string text(name);
  if (!detail.empty()) text += (text.empty() ? "(" : " (") + std::string(detail) + ")";
  return text;
}

cli::Completion workspaceIDs(const client::Platform& platform) {
  cli::Completion offered;
  Result<client::List<client::Workspace>> list = platform.ListWorkspaces();
  if (!list) return offered;
  for (const client::Workspace& ws : list->items) {
    offered.candidates.push_back({std::string(ws.ID), describe(ws.Name, ws.Status)});
  }
  return offered;
}

cli::Completion agentIDs(const client::Platform& platform) {
  cli::Completion offered;
  Result<client::List<client::Agent>> list = platform.ListAgents();
  if (!list) return offered;
  for (const client::Agent& a : list->items) {
    std::string workspace = a.WorkspaceID.empty() ? "" : "workspace " + std::string(a.WorkspaceID);
    offered.candidates.push_back({std::string(a.ID), describe(a.Name, workspace)});
  }
  return offered;
}

void addLeafKeys(const config::Mapping& mapping, const std::string& prefix, cli::Completion& offered) {
  for (const auto& [key, value] : mapping) {
    std::string dotted = prefix + key;
    if (const config::Mapping* inner = value.mapping(); inner != nullptr && !inner->empty()) {
      addLeafKeys(*inner, dotted + ".", offered);
    } else {
      offered.candidates.push_back({dotted, config::valueText(value)});
    }
  }
}

// The leaf keys of the configuration file the command would read, with their
// values, then, unless only the file's are asked for, every other key tarn
// reads with a line about it: those of each context of the file among them.
cli::Completion configKeys(RunContext& ctx, bool fileOnly) {
  prepareRunStore(ctx.store, ctx.options.configPath);
  cli::Completion offered;
  addLeafKeys(withSecretsMasked(ctx.store.allSettings()), "", offered);
  if (fileOnly) return offered;
  std::set<std::string> present;
  for (const cli::Candidate& c : offered.candidates) present.insert(c.word);
  auto offer = [&](std::string key, std::string_view about) {
    if (!present.contains(key)) offered.candidates.push_back({std::move(key), std::string(about)});
  };
  for (const SettingKey& k : settingKeys) {
    if (k.kind != SettingKind::contexts && k.kind != SettingKind::aliases) offer(std::string(k.key), k.about);
  }
  for (const std::string& name : contextNames(ctx.store)) {
    for (const SettingKey& k : settingKeys) {
      if (k.inContext) offer("contexts." + name + "." + std::string(k.key), k.about);
    }
  }
  return offered;
}

std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  for (size_t at = 0;;) {
    size_t slash = path.find('/', at);
    out.push_back(path.substr(at, slash - at));
    if (slash == std::string_view::npos) return out;
    at = slash + 1;
  }
}

// The known paths that the typed segments lead into, completed to the end of
// the segment being typed: with a "/" where the path goes on, without where it
// ends, so a shell stops where both fit. The platform is asked for IDs only
// when one is being typed.
cli::Completion apiPaths(RunContext& ctx, const cli::Command& cmd, std::string_view typed) {
  std::vector<std::string_view> typedSegs = segments(typed.starts_with('/') ? typed.substr(1) : typed);
  std::string_view partial = typedSegs.back();
  typedSegs.pop_back();
  std::string lead(typed.substr(0, typed.size() - partial.size()));
  std::optional<cli::Completion> ids[2];  // workspaces, agents
  auto idsOf = [&](std::string_view placeholder) -> const cli::Completion& {
    bool agents = placeholder == "{agent-id}";
    if (!ids[agents])
      ids[agents] = agents ? agentIDs(completionPlatform(ctx, cmd))
                           : workspaceIDs(completionPlatform(ctx, cmd));
    return *ids[agents];
  };
  std::set<std::string> seen;
  cli::Completion offered;
  auto offer = [&](std::string word, const std::string& about) {
    if (seen.insert(word).second) offered.candidates.push_back({std::move(word), about});
  };
  for (std::string_view known : client::knownPaths()) {
    std::vector<std::string_view> segs = segments(known.substr(1));
    size_t k = typedSegs.size();
    if (segs.size() <= k) continue;
    bool fits = true;
    for (size_t i = 0; i < k && fits; ++i)
      fits = segs[i].starts_with('{') ? !typedSegs[i].empty() : segs[i] == typedSegs[i];
    if (!fits) continue;
    std::string_view end = k + 1 == segs.size() ? "" : "/";
    if (!segs[k].starts_with('{')) {
      offer(lead + std::string(segs[k]) + std::string(end), "");
      continue;
    }
    for (const cli::Candidate& id : idsOf(segs[k]).candidates)
      offer(lead + id.word + std::string(end), end.empty() ? id.description : "");
  }
  return offered;
}

// The lookup's own budgets cover the exchange; this covers whatever else could
// block it (a file that never answers, a name that never resolves): past the
// budget the program answers that it offers nothing, and ends, so the shell is
// never kept waiting.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::milliseconds budget)
      : thread_([this, budget] {
          std::unique_lock lock(mu_);
          if (ended_.wait_for(lock, budget, [this] { return done_; })) return;
          constexpr std::string_view nothing = ":nofiles\n";
          (void)!::write(STDOUT_FILENO, nothing.data(), nothing.size());
          ::_exit(0);
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    ended_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mu_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;
};
cli::Completion contexts(RunContext& ctx) {
  prepareRunStore(ctx.store, ctx.options.configPath);
  cli::Completion offered;
  for (const std::string& name : contextNames(ctx.store)) {
    std::optional<config::Value> url = ctx.store.fileValue("contexts." + name + ".api_url");
    offered.candidates.push_back({name, url ? shownSecretsMasked(config::valueText(*url)) : ""});
  }
  return offered;
}

cli::Completion complete(RunContext& ctx, const cli::Command& cmd, ArgKind kind, std::string_view typed) {
  Watchdog watchdog(completionBudget + std::chrono::milliseconds(500));
  switch (kind) {
    case ArgKind::workspaceID: return workspaceIDs(completionPlatform(ctx, cmd));
    case ArgKind::agentID: return agentIDs(completionPlatform(ctx, cmd));
    case ArgKind::configKey: return configKeys(ctx, false);
    case ArgKind::fileConfigKey: return configKeys(ctx, true);
    case ArgKind::apiPath: return apiPaths(ctx, cmd, typed);
    case ArgKind::context: return contexts(ctx);
    case ArgKind::freeText: break;
  }
  return {};
}

}  // namespace

cli::ArgsCompleter completeArgs(RunContext& ctx, std::initializer_list<ArgKind> positions) {
  return [&ctx, kinds = std::vector<ArgKind>(positions)](const cli::Command& cmd, const cli::Args& before,
                                                         std::string_view typed) {
    return before.size() < kinds.size() ? complete(ctx, cmd, kinds[before.size()], typed) : cli::Completion{};
  };
}

cli::ValueCompleter contextNamesOf(RunContext& ctx) {
  return [&ctx](std::string_view) { return contexts(ctx); };
}

cli::ArgsCompleter completeEvery(RunContext& ctx, ArgKind kind) {
  return [&ctx, kind](const cli::Command& cmd, const cli::Args&, std::string_view typed) {
    return complete(ctx, cmd, kind, typed);
  };
}

cli::Completion outputFormats(std::string_view) {
  return {{{"table", "aligned text tables"}, {"json", "JSON"}, {"yaml", "the same JSON as json"}}};
}

cli::Completion httpMethods(std::string_view) {
  cli::Completion offered;
  for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD"})
    offered.candidates.push_back({method});
  return offered;
}

cli::Completion fieldFiles(std::string_view typed) {
  cli::Completion offered;
  size_t at = typed.find("=@");
  if (at == std::string_view::npos) return offered;
  std::string lead(typed.substr(0, at + 2));
  std::string_view path = typed.substr(at + 2);
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string_view::npos ? "." : std::string(path.substr(0, slash + 1));
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::string shownFolder = slash == std::string_view::npos ? "" : folder;
  std::error_code failed;
  // Exceptions stay here: a folder that cannot be read offers nothing more.
  for (std::filesystem::directory_iterator it(folder, failed), last; !failed && it != last;
       it.increment(failed)) {
    const std::filesystem::directory_entry& entry = *it;
    std::string file = entry.path().filename().string();
    if (!file.starts_with(name) || (file.starts_with('.') && !name.starts_with('.'))) continue;
    std::error_code ignored;
    offered.candidates.push_back({lead + shownFolder + file + (entry.is_directory(ignored) ? "/" : "")});
  }
  std::sort(offered.candidates.begin(), offered.candidates.end(),
            [](const cli::Candidate& a, const cli::Candidate& b) { return a.word < b.word; });
  return offered;
}

cli::Completion fileNames(std::string_view) { return {.files = true}; }

}  // namespace tarn::cmd
