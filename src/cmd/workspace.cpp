#include "cmd/workspace.h"

#include "client/encode.h"
#include "cmd/common.h"
#include "cmd/complete_args.h"
#include "cmd/context.h"
#include "cmd/workspace_audit.h"
#include "cmd/workspace_wait.h"
#include "text/output.h"
#include "text/quote.h"
#include "util/sink.h"

namespace tarn::cmd {
namespace {

using client::List;
using client::Workspace;

// The values of the `workspace create` options, filled by the parser.
struct CreateFlags {
  std::string name;
  std::string role;
  std::string runtime;
  std::string templateName;  // --template
  std::string parentID;
  std::string workspaceDir;
  int64_t tier = 0;
  WaitOption wait;
};

Status runWorkspaceList(RunContext& ctx, const cli::Args&) {
  client::Platform p = ctx.platform();
  return printList<Workspace>(
      ctx, "workspace list: ", [&](auto* sink) { return p.ListWorkspaces(sink); }, "No workspaces found.\n",
      "ID\tNAME\tSTATUS\tROLE\tRUNTIME\tCREATED AT\n",
      [](text::TableWriter& w, const Workspace& ws) {
        row(w, {ws.ID, ws.Name, statusCell(ws.Status), ws.Role, ws.Runtime, ws.CreatedAt});
      });
}

Status runWorkspaceCreate(RunContext& ctx, const CreateFlags& createFlags) {
  if (Status refused = checkWaitOption(createFlags.wait, "workspace create: "); refused.failed())
    return refused;
  client::CreateWorkspaceRequest req;
  req.Name = createFlags.name;
  req.Role = createFlags.role;
  req.Runtime = createFlags.runtime;
  req.Template = createFlags.templateName;
  req.ParentID = createFlags.parentID;
  req.WorkspaceDir = createFlags.workspaceDir;
  // Zero and negative tiers mean "no tier": the request then carries none.
  if (createFlags.tier > 0) req.Tier = createFlags.tier;

  Result<Workspace> ws = ctx.platform().CreateWorkspace(req);
  if (!ws) return wrap("workspace create: ", std::move(ws).error());
  Status printed = printAnswer(
      ctx, [&] { return printJSONOf(ctx, *ws); },
      [&]() -> Status {
        say(ctx, "Workspace created: " + shown(ctx, ws->Name) + " (" + shown(ctx, ws->ID) + ")\n");
        return {};
      });
  if (printed.failed()) return printed;
  if (createFlags.wait.wait && ws->ID.empty())
    return Error("workspace create: the platform named no ID to wait for");
  return waitAfter(ctx, "workspace create: ", ws->ID, false, createFlags.wait);
}

Status runWorkspaceInspect(RunContext& ctx, const cli::Args& args) {
  Result<Workspace> ws = ctx.platform().GetWorkspace(args[0]);
  if (!ws) return wrap("workspace inspect: ", std::move(ws).error());
  return printAnswer(
      ctx, [&] { return printJSONOf(ctx, *ws); }, [&]() -> Status { return printFields(ctx, *ws); });
}

Status runWorkspaceDelete(RunContext& ctx, const WaitOption& wait, const cli::Args& args) {
  if (Status refused = checkWaitOption(wait, "workspace delete: "); refused.failed()) return refused;
  if (Status failed = ctx.platform().DeleteWorkspace(args[0]); failed.failed()) {
    return wrap("workspace delete: ", std::move(*failed));
  }
  say(ctx, "Workspace " + text::quote(args[0]) + " deleted.\n");
  return waitAfter(ctx, "workspace delete: ", args[0], true, wait);
}

Status runWorkspaceRestart(RunContext& ctx, const WaitOption& wait, const cli::Args& args) {
  if (Status refused = checkWaitOption(wait, "workspace restart: "); refused.failed()) return refused;
  if (Status failed = ctx.platform().RestartWorkspace(args[0]); failed.failed()) {
    return wrap("workspace restart: ", std::move(*failed));
  }
  say(ctx, "Restart triggered for workspace " + text::quote(args[0]) + ".\n");
  return waitAfter(ctx, "workspace restart: ", args[0], false, wait);
}

Status runWorkspaceDelegate(RunContext& ctx, const cli::Args& args) {
  const std::string& workspaceID = args[0];
  const std::string& targetID = args[1];
  const std::string& task = args[2];

  Result<client::DelegationReceipt> receipt = ctx.platform().Delegate(workspaceID, targetID, task);
  if (!receipt) return wrap("workspace delegate: ", std::move(receipt).error());
  if (!receipt->DelegationID.empty()) {
    say(ctx, "Delegation queued: " + shown(ctx, receipt->DelegationID) +
                 " (status: " + shown(ctx, receipt->Status) + ")\n");
  } else {
    say(ctx, "Delegation sent to " + text::quote(targetID) + ".\n");
  }
  return {};
}

}  // namespace

cli::Command& workspaceCmd(Nodes& nodes, RunContext& ctx) {
  cli::Command& workspaceGroup = nodes.command();
  cli::Command& workspaceListCmd = nodes.command();
  cli::Command& workspaceCreateCmd = nodes.command();
  cli::Command& workspaceInspectCmd = nodes.command();
  cli::Command& workspaceDeleteCmd = nodes.command();
  cli::Command& workspaceRestartCmd = nodes.command();
  cli::Command& workspaceAuditCmd = nodes.command();
  cli::Command& workspaceDelegateCmd = nodes.command();
  cli::Command& workspaceWaitCmd = nodes.command();

  workspaceGroup.use = "workspace";
  workspaceGroup.shortText = "Manage Tarnelle AI workspaces";
  workspaceGroup.longText = "List, inspect, create, delete, restart, audit, and delegate to workspaces.";

  workspaceListCmd.use = "list";
  workspaceListCmd.shortText = "List all workspaces";
  workspaceListCmd.action = bind(ctx, runWorkspaceList);

  workspaceCreateCmd.use = "create --name <name> [flags]";
  workspaceCreateCmd.shortText = "Create a new workspace";
  CreateFlags& createFlags = nodes.value<CreateFlags>();
  workspaceCreateCmd.action = [&ctx, &createFlags](cli::Command&, const cli::Args&) {
    return runWorkspaceCreate(ctx, createFlags);
  };
  workspaceCreateCmd.textOption("name", 'n', &createFlags.name, "", "Workspace name (required)")
      .required = true;
  workspaceCreateCmd.textOption("role", 0, &createFlags.role, "", "Role (e.g. pm, report, researcher)");
  workspaceCreateCmd.textOption("runtime", 0, &createFlags.runtime, "",
                                "Runtime (e.g. claude-code, deepagents)");
  workspaceCreateCmd.textOption("template", 0, &createFlags.templateName, "", "Template name or ID");
  workspaceCreateCmd.textOption("parent-id", 0, &createFlags.parentID, "", "Parent workspace ID");
  workspaceCreateCmd.textOption("workspace-dir", 0, &createFlags.workspaceDir, "",
                                "Workspace directory path");
  workspaceCreateCmd.intOption("tier", 0, &createFlags.tier, 0, "Tier value");
  addWaitOption(workspaceCreateCmd, createFlags.wait, "running");

  workspaceInspectCmd.use = "inspect <workspace-id>";
  workspaceInspectCmd.shortText = "Show full details for a workspace";
  workspaceInspectCmd.action = bind(ctx, runWorkspaceInspect);
  workspaceInspectCmd.args = cli::exactArgs(1);

  workspaceDeleteCmd.use = "delete <workspace-id>";
  workspaceDeleteCmd.shortText = "Delete a workspace (irreversible)";
  WaitOption& deleteWait = nodes.value<WaitOption>();
  workspaceDeleteCmd.action = [&ctx, &deleteWait](cli::Command&, const cli::Args& args) {
    return runWorkspaceDelete(ctx, deleteWait, args);
  };
  addWaitOption(workspaceDeleteCmd, deleteWait, "gone");
  workspaceDeleteCmd.args = cli::exactArgs(1);

  workspaceRestartCmd.use = "restart <workspace-id>";
  workspaceRestartCmd.shortText = "Restart a workspace";
  WaitOption& restartWait = nodes.value<WaitOption>();
  workspaceRestartCmd.action = [&ctx, &restartWait](cli::Command&, const cli::Args& args) {
    return runWorkspaceRestart(ctx, restartWait, args);
  };
  addWaitOption(workspaceRestartCmd, restartWait, "running again");
  workspaceRestartCmd.args = cli::exactArgs(1);

  workspaceAuditCmd.use = "audit";
  workspaceAuditCmd.shortText = "Full workspace + agent audit report";
  workspaceAuditCmd.action = bind(ctx, runWorkspaceAudit);

  workspaceDelegateCmd.use = "delegate <workspace-id> <target-workspace-id> <task>";
  workspaceDelegateCmd.shortText = "Delegate a task to another workspace (non-blocking)";
  workspaceDelegateCmd.action = bind(ctx, runWorkspaceDelegate);
  workspaceDelegateCmd.args = cli::exactArgs(3);

  for (cli::Command* c : {&workspaceListCmd, &workspaceInspectCmd, &workspaceCreateCmd, &workspaceAuditCmd}) {
    addJQOption(*c, nodes, ctx);
  }
  using enum ArgKind;
  for (cli::Command* c : {&workspaceListCmd, &workspaceCreateCmd, &workspaceAuditCmd}) {
    c->completeFiles = false;
  }
  for (cli::Command* c : {&workspaceInspectCmd, &workspaceDeleteCmd, &workspaceRestartCmd}) {
    c->completeArgs = completeArgs(ctx, {workspaceID});
  }
  workspaceDelegateCmd.completeArgs = completeArgs(ctx, {workspaceID, workspaceID, freeText});
  declareWorkspaceWait(workspaceWaitCmd, nodes, ctx);

  for (cli::Command* c :
       {&workspaceListCmd, &workspaceCreateCmd, &workspaceInspectCmd, &workspaceDeleteCmd,
        &workspaceRestartCmd, &workspaceAuditCmd, &workspaceDelegateCmd, &workspaceWaitCmd}) {
    workspaceGroup.add(*c);
  }
  return workspaceGroup;
}

}  // namespace tarn::cmd
