#include "cmd/platform.h"

#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/encode.h"
#include "cmd/common.h"
#include "cmd/context.h"
#include "cmd/look.h"
#include "cmd/status_list.h"
#include "text/output.h"
#include "text/progress.h"
#include "text/quote.h"
#include "text/style.h"

namespace tarn::cmd {
namespace {

using client::Agent;
using client::Workspace;

struct HealthFlags {
  bool fail = false;
  std::string status;  // the statuses that count as healthy; implies --fail
};

Status runPlatformHealth(RunContext& ctx, const HealthFlags& flags) {
  StatusList healthy = statusList(flags.status);
  // A status to insist on is a check of the answer itself: no fallback.
  const bool fail = flags.fail || !healthy.items.empty();
  client::Platform p = ctx.platform();
  Result<client::PlatformHealth> health = p.Health();
  if (!health && fail) return wrap("platform health: ", std::move(health).error());
  if (!health) {
    Error first = std::move(health).error();
    Result<std::string> raw = p.RawHealth();
    if (!raw) {
      return wrap("platform health: ", std::move(first),
                  " (and /health fallback also failed: " + raw.error().message() + ")");
    }
    say(ctx, "Platform reachable at " + p.shownBaseURL() + " — raw status: " + shown(ctx, *raw, true) + "\n");
    return {};
  }
  Status printed = printAnswer(
      ctx, [&] { return printJSONOf(ctx, *health); }, [&] { return printFields(ctx, *health); });
  if (printed.failed() || healthy.items.empty() || healthy.has(health->Status)) return printed;
  return Error("platform health: status " + text::quote(health->Status) + " is not " +
               (healthy.items.size() == 1 ? "" : "one of ") + healthy.joined());
}

struct AuditFlags {
  int64_t parallel = 1;
  bool strict = false;
};

// The delegation requests that failed: how many, and the first in list order.
struct Unread {
  size_t count = 0;
  std::optional<Error> first;
  size_t firstIndex = 0;

  void add(size_t index, Error e) {
    ++count;
    if (!first || index < firstIndex) {
      first = std::move(e);
      firstIndex = index;
    }
  }
  // "3 of 2000 delegation requests failed (first: GET ...: HTTP 500 — ...);
  // those workspaces show 0 delegations"
  std::string text(size_t total, bool terminal) const {
    return lead(total) + failureText(*first, terminal) + std::string(tail);
  }
  // The same as a failure, the first one's text from outside kept as such.
  Error failure(size_t total) const { return wrap("platform audit: " + lead(total), *first, tail); }

 private:
  std::string lead(size_t total) const {
    return std::to_string(count) + " of " + std::to_string(total) + " delegation requests failed (first: ";
  }
  static constexpr std::string_view tail = "); those workspaces show 0 delegations";
};

// More workspaces than fit on a screen: only then is waiting worth a progress line.
constexpr size_t progressAbove = 200;
// What the progress line of a one-by-one audit suggests.
constexpr int64_t suggestedParallel = 8;

// One line of the platform audit.
struct WsRow {
  const Workspace* ws;
  int64_t AgentCount = 0;
  int64_t DelegationCount = 0;
};

Status printAudit(const RunContext& ctx, const client::List<Workspace>& workspaces,
                  const client::List<Agent>& agents, const Counts& delegationsByWS,
                  const std::vector<WsRow>& rows);

// `--parallel` when it was given, else the run's setting.
int64_t auditParallel(RunContext& ctx, const cli::Option& option, int64_t given, std::string& origin) {
  if (option.changed) {
    origin = "from --parallel";
    return given;
  }
  origin = ctx.options.parallelOrigin;
  return ctx.options.parallel;
}

Status runPlatformAudit(RunContext& ctx, const cli::Option& parallelOption, const AuditFlags& flags) {
  std::string origin;
  const int parallel = static_cast<int>(auditParallel(ctx, parallelOption, flags.parallel, origin));
  client::Platform p = ctx.platform();
  // One at a time, the agent list comes before any delegations request; with
  // more, it travels alongside them.
  Result<client::AuditResult> audit = p.AuditWorkspaces(parallel == 1);
  if (!audit) return wrap("platform audit: ", std::move(audit).error());
  if (ctx.options.verbose)
    (void)ctx.err.write("DEBUG delegation requests at once: " + std::to_string(parallel) + " (" + origin +
                        ")\n");
  // Plain references, not a structured binding: lambdas below capture them.
  const client::List<Workspace>& workspaces = audit->workspaces;

  // A workspace whose delegations cannot be read simply has no entry: the
  // audit is still worth showing, and the JSON map tells the two cases apart.
  // Answers may come in any order; the map is filled in list order, so for a
  // repeated ID the later successful answer wins, as if asked one by one.
  const size_t n = workspaces.items.size();
  std::vector<std::string_view> ids;
  ids.reserve(n);
  for (const Workspace& ws : workspaces.items) ids.push_back(ws.ID);
  std::vector<std::optional<int64_t>> counts(n);
  std::optional<text::ProgressLine> progress;
  // With --verbose the trace lines tell the progress, and a line redrawn in
  // place would only be torn by them.
  if (n > progressAbove && !ctx.options.verbose && redrawsOn(ctx.err)) {
    std::string hint;
    if (parallel == 1) hint = "one at a time; --parallel " + std::to_string(suggestedParallel) + " is faster";
    progress.emplace(ctx.err, "platform audit:", n, text::ProgressLine::Clock::now(), std::move(hint));
  }
  Unread unread;
  auto each = [&](size_t i, Result<client::DelegationCount> d) {
    if (d)
      counts[i] = d->count;
    else
      unread.add(i, std::move(d).error());
    if (progress) progress->advance(text::ProgressLine::Clock::now());
  };
  Status agentsFailed;
  if (parallel == 1)
    p.GetDelegationsEach(ids, parallel, each);
  else if (auto agents = p.ListAgentsAlongside(ids, parallel, each))
    audit->agents = std::move(*agents);
  else
    agentsFailed = std::move(agents).error();
  if (progress) progress->erase();
  if (agentsFailed.failed()) return wrap("platform audit: ", std::move(*agentsFailed));
  const client::List<Agent>& agents = audit->agents;
  Counts delegationsByWS;
  for (size_t i = 0; i < n; ++i)
    if (counts[i]) delegationsByWS[ids[i]] = *counts[i];

  std::unordered_map<std::string_view, int64_t> agentsByWS;
  for (const Agent& a : agents.items) ++agentsByWS[a.WorkspaceID];
  std::vector<WsRow> rows;
  rows.reserve(workspaces.items.size());
  for (const Workspace& ws : workspaces.items) {
    WsRow r{&ws};
    if (auto it = agentsByWS.find(ws.ID); it != agentsByWS.end()) r.AgentCount = it->second;
    if (auto it = delegationsByWS.find(ws.ID); it != delegationsByWS.end()) r.DelegationCount = it->second;
    rows.push_back(r);
  }

  // The output stays what scripts read; what could not be counted is said
  // after it, and with --strict fails the run.
  if (Status failed = printAudit(ctx, workspaces, agents, delegationsByWS, rows); failed.failed())
    return failed;
  if (unread.count == 0) return {};
  if (flags.strict) return unread.failure(n);
  (void)ctx.err.write(
      text::toned("warning: " + unread.text(n, ctx.err.terminal()), text::Tone::yellow, ctx.err.color()) +
      "\n");
  return {};
}

Status printAudit(const RunContext& ctx, const client::List<Workspace>& workspaces,
                  const client::List<Agent>& agents, const Counts& delegationsByWS,
                  const std::vector<WsRow>& rows) {
  return printAnswer(
      ctx,
      [&] {
        return printDocument(ctx, [&](auto& w) {
          w.beginObject();
          w.key("workspace_count");
          w.integer(static_cast<int64_t>(workspaces.items.size()));
          w.key("agent_count");
          w.integer(static_cast<int64_t>(agents.items.size()));
          w.key("by_status");
          encodeCounts(w, countByStatus(workspaces));
          w.key("delegations_by_workspace");
          encodeCounts(w, delegationsByWS);
          w.key("workspaces");
          w.beginArray();
          for (const WsRow& r : rows) {
            w.beginObject();
            w.key("ID");
            w.string(r.ws->ID);
            w.key("Name");
            w.string(r.ws->Name);
            w.key("Status");
            w.string(r.ws->Status);
            w.key("Role");
            w.string(r.ws->Role);
            w.key("AgentCount");
            w.integer(r.AgentCount);
            w.key("DelegationCount");
            w.integer(r.DelegationCount);
            w.endObject();
          }
          w.endArray();
          w.key("agents");
          client::encode(w, agents);
          w.endObject();
        });
      },
      [&]() -> Status {
        text::TableWriter w(ctx.out);
        w.header("=== Platform Audit (" + std::to_string(workspaces.items.size()) + " workspaces, " +
                 std::to_string(agents.items.size()) + " agents) ===\n\n");
        w.header("WORKSPACE\tSTATUS\tROLE\tAGENTS\tDELEGATIONS\n");
        for (const WsRow& r : rows) {
          row(w, {r.ws->Name, statusCell(r.ws->Status), r.ws->Role, std::to_string(r.AgentCount),
                  std::to_string(r.DelegationCount)});
        }
        return w.flush();
      });
}

}  // namespace

cli::Command& platformCmd(Nodes& nodes, RunContext& ctx) {
  cli::Command& platformGroup = nodes.command();
  cli::Command& platformAuditCmd = nodes.command();
  cli::Command& platformHealthCmd = nodes.command();

  platformGroup.use = "platform";
  platformGroup.shortText = "Platform-level operations";
  platformGroup.longText = "Audit the platform, check health, and inspect raw API responses.";

  platformAuditCmd.use = "audit";
  platformAuditCmd.shortText = "Full platform audit: workspaces, agents, delegation summary";
  AuditFlags& auditFlags = nodes.value<AuditFlags>();
  cli::Option& parallel = platformAuditCmd.intOption(
      "parallel", 0, &auditFlags.parallel, 1,
      "Delegation requests in flight at once, from 1 to 64 (env: TARN_PARALLEL)");
  parallel.min = 1;
  parallel.max = mostParallel;
  platformAuditCmd.boolOption("strict", 0, &auditFlags.strict, false,
                              "Fail (exit 1) when a workspace's delegations could not be counted");
  platformAuditCmd.action = [&ctx, &parallel, &auditFlags](cli::Command&, const cli::Args&) {
    return runPlatformAudit(ctx, parallel, auditFlags);
  };

  platformHealthCmd.use = "health";
  platformHealthCmd.shortText = "Check platform health and version";
  HealthFlags& healthFlags = nodes.value<HealthFlags>();
  platformHealthCmd.action = [&ctx, &healthFlags](cli::Command&, const cli::Args&) {
    return runPlatformHealth(ctx, healthFlags);
  };
  platformHealthCmd.boolOption("fail", 0, &healthFlags.fail, false,
                               "Exit 1 when the health record cannot be read, without the raw fallback");
  platformHealthCmd.textOption("status", 0, &healthFlags.status, "",
                               "Exit 1 unless the status is one of these (comma-separated); implies --fail");

  addJQOption(platformAuditCmd, nodes, ctx);
  addJQOption(platformHealthCmd, nodes, ctx);
  platformAuditCmd.completeFiles = false;
  platformHealthCmd.completeFiles = false;

  platformGroup.add(platformAuditCmd);
  platformGroup.add(platformHealthCmd);
  return platformGroup;
}

}  // namespace tarn::cmd
