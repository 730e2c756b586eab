/*
 * Fetches workspaces and agents with one platform call, then prints them either as a structured
 * document or as two text tables. Both forms read the same fetched result, and a failed fetch
 * returns before either is printed.
 */
#include "cmd/workspace_audit.h"

#include "client/encode.h"
#include "cmd/common.h"
#include "cmd/context.h"
#include "text/output.h"

namespace tarn::cmd {

using client::Agent;
using client::Workspace;

Status runWorkspaceAudit(RunContext& ctx, const cli::Args&) {
  Result<client::AuditResult> audit = ctx.platform().AuditWorkspaces();
  if (!audit) return wrap("workspace audit: ", std::move(audit).error());
  // Plain references, not a structured binding: lambdas below capture them.
  const client::List<Workspace>& workspaces = audit->workspaces;
  // Both references point into `audit`, so it must outlive the printAnswer call below.
  const client::List<Agent>& agents = audit->agents;

  return printAnswer(
      ctx,
      [&] {
        return printDocument(ctx, [&](auto& w) {
          w.beginObject();
          // The plain keys hold totals and the `_list` keys the records: 3 workspaces give 3 here
          // and three entries under "workspaces_list".
          w.key("workspaces");
          w.integer(static_cast<int64_t>(workspaces.items.size()));
          w.key("agents");
          w.integer(static_cast<int64_t>(agents.items.size()));
          w.key("by_status");
          // Tallies workspaces only; agent statuses appear just in their records.
          encodeCounts(w, countByStatus(workspaces));
          w.key("workspaces_list");
          client::encode(w, workspaces);
          w.key("agents_list");
          client::encode(w, agents);
          w.endObject();
        });
      },
      [&]() -> Status {
        // The titles end in a tab, so they are cells of the first column and widen it.
        text::TableWriter w(ctx.out);
        w.header("WORKSPACES\t\n");
        w.header("ID\tNAME\tSTATUS\tROLE\tRUNTIME\n");
        for (const Workspace& ws : workspaces.items)
          row(w, {ws.ID, ws.Name, statusCell(ws.Status), ws.Role, ws.Runtime});
        w.write("\n");
        w.header("AGENTS\t\n");
        w.header("ID\tNAME\tWORKSPACE\tSTATUS\tMODEL\n");
        // Cells must keep the order of the header above.
        for (const Agent& a : agents.items)
          row(w, {a.ID, a.Name, a.WorkspaceID, statusCell(a.Status), a.Model});
        return w.flush();
      });
}

}  // namespace tarn::cmd
