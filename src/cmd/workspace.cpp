/*
 * Builds the `workspace` command tree and carries out most of its subcommands against the
 * platform. workspaceCmd takes the commands and their flag structs from Nodes and ties them
 * together with actions that hold references; the parser fills the structs, and the action then
 * hands them to a run function. The run functions that take flags check them before sending a
 * request, prefix errors with the command's name, and print a JSON document or plain text. Create,
 * delete and restart pass their result to answerChange, which prints it and, with --wait, polls
 * until the workspace gets there.
 */
#include "cmd/workspace.h"

#include <array>

#include "client/encode.h"
#include "cmd/common.h"
#include "cmd/complete_args.h"
#include "cmd/context.h"
#include "cmd/watch.h"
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
  // Unless --wait is given, checkWaitOption reads this through its timeoutOption pointer, so
  // addWaitOption must have registered it before the command runs.
  WaitOption wait;
};

// Handed to both the watch view and the one-shot list, so the two word an empty result alike.
constexpr std::string_view noWorkspaces = "No workspaces found.\n";

Status runWorkspaceList(RunContext& ctx, const WatchFlags& watchFlags, const ShapeFlags& shape) {
  if (Status refused = checkWatchFlags(ctx, watchFlags, "workspace list: "); refused.failed()) return refused;
  // The watch branch below never receives `shape`, so the combination is refused here rather than
  // dropping the shaping options unnoticed.
  if (Status refused = refuseShapedWatch(watchFlags.watch, shape, "workspace list: "); refused.failed())
    return refused;
  if (watchFlags.watch) {
    WatchView view{"workspace list: ", titlesOf(workspaceListHeader), false, noWorkspaces};
    return watch(ctx, watchFlags, view, [&](const client::Platform& p) {
      return lookAtList<Workspace>(
          ctx.options.format, p, [&](auto* sink) { return p.ListWorkspaces(sink); }, workspaceCells);
    });
  }
  // The lambda below refers to `p`, so it needs a name and must live through the printList call.
  client::Platform p = ctx.platform();
  return printList<Workspace>(
      ctx, "workspace list: ", [&](auto* sink) { return p.ListWorkspaces(sink); }, noWorkspaces,
      workspaceListHeader,
      [](text::TableWriter& w, const Workspace& ws) {
        auto c = workspaceCells(ws);
        // Index 2 is the STATUS column. Reordering the cells in workspaceCells means moving
        // statusCell here as well.
        row(w, {c[0], c[1], statusCell(c[2]), c[3], c[4], c[5]});
      },
      shape);
}

Status runWorkspaceCreate(RunContext& ctx, const CreateFlags& createFlags) {
  // Comes before the request: a --timeout without --wait ends the command with code 2 and no
  // workspace is created.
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
  const std::string line = "Workspace created: " + shown(ctx, ws->Name) + " (" + shown(ctx, ws->ID) + ")\n";
  // By now the workspace exists, but without an ID there is nothing to poll. The record is still
  // printed, so the user learns what was created, and only then does the command fail.
  if (createFlags.wait.wait && ws->ID.empty()) {
    Status printed = printAnswer(
        ctx, [&] { return printJSONOf(ctx, *ws); },
        [&]() -> Status {
          say(ctx, line);
          return {};
        });
    // A failure to print takes precedence over the missing ID.
    return printed.failed() ? printed : Error("workspace create: the platform named no ID to wait for");
  }
  // With --wait the JSON form is the record as the wait left it.
  return answerChange(ctx, {"workspace create: ", ws->ID, jsonForm(ctx), line, Awaited::running},
                      createFlags.wait,
                      [&](const Workspace* waited) { return printJSONOf(ctx, waited ? *waited : *ws); });
}

// Reads args[0] without a check; the cli::exactArgs(1) set in workspaceCmd guarantees it. The
// watch branch fetches through the platform object that watch passes in, not through one made
// here.
Status runWorkspaceInspect(RunContext& ctx, const WatchFlags& watchFlags, const cli::Args& args) {
  if (Status refused = checkWatchFlags(ctx, watchFlags, "workspace inspect: "); refused.failed())
    return refused;
  if (watchFlags.watch) {
    WatchView view{"workspace inspect: ", listedTitles<Workspace>(), true, ""};
    return watch(ctx, watchFlags, view, [&](const client::Platform& p) {
      return lookAtRecord<Workspace>(ctx, p, args[0], [&] { return p.GetWorkspace(args[0]); });
    });
  }
  Result<Workspace> ws = ctx.platform().GetWorkspace(args[0]);
  if (!ws) return wrap("workspace inspect: ", std::move(ws).error());
  return printAnswer(
      ctx, [&] { return printJSONOf(ctx, *ws); }, [&]() -> Status { return printFields(ctx, *ws); });
}

// {"id":"ws-7","result":"deleted"}: what a command did to a workspace, for --jq.
Status printOutcome(const RunContext& ctx, std::string_view id, std::string_view result) {
  return printTextObject(ctx, {{"id", id}, {"result", result}});
}

struct DeleteFlags {
  WaitOption wait;
  // Turns a confirmed 404 into a success reported as "not_found"; other failures still fail the
  // command.
  bool ignoreNotFound = false;
};

// A delete ends in one of three ways: a wrapped error, "not_found" when that is tolerated, or
// "deleted" by way of answerChange.
Status runWorkspaceDelete(RunContext& ctx, const DeleteFlags& flags, const cli::Args& args) {
  if (Status refused = checkWaitOption(flags.wait, "workspace delete: "); refused.failed()) return refused;
  const std::string& id = args[0];
  client::Platform p = ctx.platform();
  bool notFound = false;
  if (Status failed = p.DeleteWorkspace(id, &notFound); failed.failed()) {
    // `notFound` is filled in by DeleteWorkspace next to the error. Both it and --ignore-not-found
    // are needed to go on; otherwise the original error is returned.
    if (!notFound || !flags.ignoreNotFound) return wrap("workspace delete: ", std::move(*failed));
    // A wrong path or a proxy without a route says 404 to everything.
    if (Status unsure = confirmNotFound(p, id); unsure.failed())
      return wrap("workspace delete: ", std::move(*unsure));
    // Returns without reaching answerChange, so --wait starts no polling for a workspace that is
    // already absent.
    return printResult(
        ctx, [&] { return printOutcome(ctx, id, "not_found"); },
        [&]() -> Status {
          say(ctx, "Workspace " + text::quote(id) + " not found; nothing to delete.\n");
          return {};
        });
  }
  // Without --jq, answerChange prints this line at once and waits afterwards: `delete ws-7 --wait`
  // says `Workspace "ws-7" deleted.` and later `Workspace "ws-7" is gone.` With --jq the line is
  // left out and the document comes after the wait.
  Change change{"workspace delete: ", id, ctx.jq.has_value(), "Workspace " + text::quote(id) + " deleted.\n",
                Awaited::gone};
  return answerChange(ctx, change, flags.wait,
                      [&](const Workspace*) { return printOutcome(ctx, id, "deleted"); });
}

Status runWorkspaceRestart(RunContext& ctx, const WaitOption& wait, const cli::Args& args) {
  if (Status refused = checkWaitOption(wait, "workspace restart: "); refused.failed()) return refused;
  const std::string& id = args[0];
  if (Status failed = ctx.platform().RestartWorkspace(id); failed.failed()) {
    return wrap("workspace restart: ", std::move(*failed));
  }
  // Awaited::restarted makes the wait distrust an early `running`, which may be the status from
  // before the restart. It counts once the workspace has been seen in another status or the grace
  // period is over: 3s, or half the timeout if that is less, so 2s with --timeout 4s.
  Change change{"workspace restart: ", id, ctx.jq.has_value(),
                "Restart triggered for workspace " + text::quote(id) + ".\n", Awaited::restarted};
  // With --wait the JSON form is the record of the restarted workspace.
  return answerChange(ctx, change, wait, [&](const Workspace* waited) {
    // `waited` is null when --wait was not given; then there is no fresh record, and only the
    // trigger can be reported.
    return waited ? printJSONOf(ctx, *waited) : printOutcome(ctx, id, "restart_triggered");
  });
}

// The three arguments are read by position: the delegating workspace, the target and the task
// text. cli::exactArgs(3) in workspaceCmd guarantees that they exist.
Status runWorkspaceDelegate(RunContext& ctx, const cli::Args& args) {
  const std::string& workspaceID = args[0];
  const std::string& targetID = args[1];
  const std::string& task = args[2];

  Result<client::DelegationReceipt> receipt = ctx.platform().Delegate(workspaceID, targetID, task);
  if (!receipt) return wrap("workspace delegate: ", std::move(receipt).error());
  return printResult(
      ctx,
      [&] {
        return printTextObject(ctx, {{"delegation_id", receipt->DelegationID}, {"status", receipt->Status}});
      },
      [&]() -> Status {
        // The receipt may come without a delegation ID. The text form then names the target
        // instead, while the JSON form passes on both receipt fields as they are.
        if (!receipt->DelegationID.empty()) {
          say(ctx, "Delegation queued: " + shown(ctx, receipt->DelegationID) +
                       " (status: " + shown(ctx, receipt->Status) + ")\n");
        } else {
          say(ctx, "Delegation sent to " + text::quote(targetID) + ".\n");
        }
        return {};
      });
}

}  // namespace

// The cells are views into `ws`, not copies, so they must not be used after the record is gone.
// Their order has to match workspaceListHeader.
std::array<std::string_view, 6> workspaceCells(const Workspace& ws) {
  return {ws.ID, ws.Name, ws.Status, ws.Role, ws.Runtime, ws.CreatedAt};
}

// Returns a tree whose actions run only after this function has returned. They capture `ctx` and
// the flag structs by reference, so the structs come from `nodes` instead of being locals, and
// both `nodes` and `ctx` must outlive the parsed command.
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
  WatchFlags& listWatch = nodes.value<WatchFlags>();
  ShapeFlags& listShape = nodes.value<ShapeFlags>();
  workspaceListCmd.action = [&ctx, &listWatch, &listShape](cli::Command&, const cli::Args&) {
    return runWorkspaceList(ctx, listWatch, listShape);
  };
  addWatchOptions(workspaceListCmd, listWatch);
  addShapeOptions(workspaceListCmd, listShape, recordKeys<Workspace>);

  workspaceCreateCmd.use = "create --name <name> [flags]";
  workspaceCreateCmd.shortText = "Create a new workspace";
  CreateFlags& createFlags = nodes.value<CreateFlags>();
  workspaceCreateCmd.action = [&ctx, &createFlags](cli::Command&, const cli::Args&) {
    return runWorkspaceCreate(ctx, createFlags);
  };
  // Requiring the name is left to the parser; runWorkspaceCreate sends whatever it finds in
  // createFlags.name.
  workspaceCreateCmd.textOption("name", 'n', &createFlags.name, "", "Workspace name (required)")
      .required = true;
  workspaceCreateCmd.textOption("role", 0, &createFlags.role, "", "Role (e.g. pm, report, researcher)");
  workspaceCreateCmd.textOption("runtime", 0, &createFlags.runtime, "",
                                "Runtime (e.g. claude-code, deepagents)");
  workspaceCreateCmd.textOption("template", 0, &createFlags.templateName, "", "Template name or ID");
  workspaceCreateCmd.textOption("parent-id", 0, &createFlags.parentID, "", "Parent workspace ID");
  workspaceCreateCmd.textOption("workspace-dir", 0, &createFlags.workspaceDir, "",
                                "Workspace directory path");
  // The default 0 doubles as "not given": --tier 3 is sent as 3, while --tier 0 and --tier -1 send
  // no tier, just like leaving the option out.
  workspaceCreateCmd.intOption("tier", 0, &createFlags.tier, 0, "Tier value");
  // Registers --timeout along with --wait. The last argument only completes the help text; what is
  // really awaited is the Awaited value in the run function, so the two must be kept in step.
  addWaitOption(workspaceCreateCmd, createFlags.wait, "running");

  workspaceInspectCmd.use = "inspect <workspace-id>";
  workspaceInspectCmd.shortText = "Show full details for a workspace";
  WatchFlags& inspectWatch = nodes.value<WatchFlags>();
  workspaceInspectCmd.action = [&ctx, &inspectWatch](cli::Command&, const cli::Args& args) {
    return runWorkspaceInspect(ctx, inspectWatch, args);
  };
  addWatchOptions(workspaceInspectCmd, inspectWatch);
  workspaceInspectCmd.args = cli::exactArgs(1);

  workspaceDeleteCmd.use = "delete <workspace-id>";
  workspaceDeleteCmd.shortText = "Delete a workspace (irreversible)";
  DeleteFlags& deleteFlags = nodes.value<DeleteFlags>();
  workspaceDeleteCmd.action = [&ctx, &deleteFlags](cli::Command&, const cli::Args& args) {
    return runWorkspaceDelete(ctx, deleteFlags, args);
  };
  addWaitOption(workspaceDeleteCmd, deleteFlags.wait, "gone");
  workspaceDeleteCmd.boolOption("ignore-not-found", 0, &deleteFlags.ignoreNotFound, false,
                                "Succeed when the platform does not know the workspace");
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

  // The wait command is left out because declareWorkspaceWait adds the --jq option itself.
  for (cli::Command* c : {&workspaceListCmd, &workspaceInspectCmd, &workspaceCreateCmd, &workspaceAuditCmd,
                          &workspaceDeleteCmd, &workspaceRestartCmd, &workspaceDelegateCmd}) {
    addJQOption(*c, nodes, ctx);
  }
  using enum ArgKind;
  // These three take no positional arguments, so offering file names would mislead.
  for (cli::Command* c : {&workspaceListCmd, &workspaceCreateCmd, &workspaceAuditCmd}) {
    c->completeFiles = false;
  }
  for (cli::Command* c : {&workspaceInspectCmd, &workspaceDeleteCmd, &workspaceRestartCmd}) {
    c->completeArgs = completeArgs(ctx, {workspaceID});
  }
  // One kind for each position: two workspace IDs, then the task, which is free text.
  workspaceDelegateCmd.completeArgs = completeArgs(ctx, {workspaceID, workspaceID, freeText});
  declareWorkspaceWait(workspaceWaitCmd, nodes, ctx);

  // A command becomes reachable only by being added here; a new subcommand must join this list as
  // well as the ones above that apply to it.
  for (cli::Command* c :
       {&workspaceListCmd, &workspaceCreateCmd, &workspaceInspectCmd, &workspaceDeleteCmd,
        &workspaceRestartCmd, &workspaceAuditCmd, &workspaceDelegateCmd, &workspaceWaitCmd}) {
    workspaceGroup.add(*c);
  }
  return workspaceGroup;
}

}  // namespace tarn::cmd
