#include "cmd/complete_args.h"

#include <vector>

#include "client/platform.h"
#include "cmd/config.h"
#include "cmd/settings.h"

namespace tarn::cmd {

namespace {

// The settings the command itself would act on: the options on the line so far,
// the variables, the configuration file. Warnings are not for a completion.
Settings settingsFor(RunContext& ctx, const cli::Command& cmd) {
  const cli::Command* root = &cmd;
  while (root->parent != nullptr) root = root->parent;
  prepareRunStore(ctx.store, ctx.options.configPath);
  return resolveSettings(givenOptions(*root), ctx.store);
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

// The keys the configuration scaffold documents, with its words for them.
struct DocumentedKey {
  const char* key;
  const char* about;
};
constexpr DocumentedKey documentedKeys[] = {
    {"api_url", "Platform API base URL"},
    {"output", "Output format: table | json | yaml"},
    {"verbose", "Verbose logging: true | false"},
};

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
// values, then the documented keys the file does not set.
cli::Completion configKeys(RunContext& ctx) {
  prepareRunStore(ctx.store, ctx.options.configPath);
  cli::Completion offered;
  addLeafKeys(ctx.store.allSettings(), "", offered);
  for (const DocumentedKey& doc : documentedKeys) {
    bool present = false;
    for (const cli::Candidate& c : offered.candidates) present = present || c.word == doc.key;
    if (!present) offered.candidates.push_back({doc.key, doc.about});
  }
  return offered;
}

cli::Completion complete(RunContext& ctx, const cli::Command& cmd, ArgKind kind) {
  switch (kind) {
    case ArgKind::workspaceID: return workspaceIDs(completionPlatform(ctx, cmd));
    case ArgKind::agentID: return agentIDs(completionPlatform(ctx, cmd));
    case ArgKind::configKey: return configKeys(ctx);
    case ArgKind::freeText: break;
  }
  return {};
}

}  // namespace

cli::ArgsCompleter completeArgs(RunContext& ctx, std::initializer_list<ArgKind> positions) {
  return [&ctx, kinds = std::vector<ArgKind>(positions)](const cli::Command& cmd, const cli::Args& before,
                                                         std::string_view) {
    return before.size() < kinds.size() ? complete(ctx, cmd, kinds[before.size()]) : cli::Completion{};
  };
}

cli::Completion outputFormats(std::string_view) {
  return {{{"table", "aligned text tables"}, {"json", "JSON"}, {"yaml", "the same JSON as json"}}};
}

cli::Completion fileNames(std::string_view) { return {.files = true}; }

}  // namespace tarn::cmd
