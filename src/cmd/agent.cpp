/*
 * Builds the "agent" command group and carries out its list, inspect, send and peers subcommands
 * against the platform. agentCmd makes the commands and their flag records in `nodes`; the actions
 * hold references to those records and to the run context, so both must live as long as the
 * commands can run. A run function gets a client from the context, fetches, and hands the result
 * to a shared printer. List and inspect check their flags first and, when watching, leave the
 * repeated fetching to watch().
 */
#include "cmd/agent.h"

#include <array>

#include "client/encode.h"
#include "cmd/agent_chat.h"
#include "cmd/agent_message.h"
#include "cmd/common.h"
#include "cmd/complete_args.h"
#include "cmd/context.h"
#include "cmd/watch.h"
#include "text/output.h"
#include "text/quote.h"

namespace tarn::cmd {
namespace {

using client::Agent;
using client::List;

constexpr std::string_view noAgents = "No agents found.\n";

Status runAgentList(RunContext& ctx, const WatchFlags& watchFlags, const ShapeFlags& shape,
                    const cli::Args& args) {
  if (Status refused = checkWatchFlags(ctx, watchFlags, "agent list: "); refused.failed()) return refused;
  if (Status refused = refuseShapedWatch(watchFlags.watch, shape, "agent list: "); refused.failed())
    return refused;
  // The number of arguments decides, so an empty workspace ID still filters.
  auto fetchOf = [&](const client::Platform& p) {
    // The returned function refers to `p` and does not own it, so the client must outlive the
    // read. That is why the unwatched path below keeps its client in a local variable.
    return
        [&](auto* sink) { return args.empty() ? p.ListAgents(sink) : p.ListWorkspaceAgents(args[0], sink); };
  };
  if (watchFlags.watch) {
    WatchView view{"agent list: ", titlesOf(agentListHeader), false, noAgents};
    return watch(ctx, watchFlags, view, [&](const client::Platform& p) {
      return lookAtList<Agent>(ctx.options.format, p, fetchOf(p), agentCells);
    });
  }
  client::Platform p = ctx.platform();
  return printList<Agent>(
      ctx, "agent list: ", fetchOf(p), noAgents, agentListHeader,
      [](text::TableWriter& w, const Agent& a) {
        // The indexes follow the order in agentCells: c[3] is the status, the one cell that is
        // passed through statusCell here. Reordering agentCells means changing this row too.
        auto c = agentCells(a);
        row(w, {c[0], c[1], c[2], statusCell(c[3]), c[4], c[5]});
      },
      shape);
}

Status runAgentInspect(RunContext& ctx, const WatchFlags& watchFlags, const cli::Args& args) {
  if (Status refused = checkWatchFlags(ctx, watchFlags, "agent inspect: "); refused.failed()) return refused;
  if (watchFlags.watch) {
    WatchView view{"agent inspect: ", listedTitles<Agent>(), true, ""};
    return watch(ctx, watchFlags, view, [&](const client::Platform& p) {
      return lookAtRecord<Agent>(ctx, p, args[0], [&] { return p.GetAgent(args[0]); });
    });
  }
  // The client is a temporary that ends with this statement. The agent stays readable because its
  // text fields are views into the run's store of bodies, not into the client.
  Result<Agent> agent = ctx.platform().GetAgent(args[0]);
  if (!agent) return wrap("agent inspect: ", std::move(agent).error());
  return printAnswer(
      ctx, [&] { return printJSONOf(ctx, *agent); }, [&]() -> Status { return printFields(ctx, *agent); });
}

Status runAgentSend(RunContext& ctx, const cli::Args& args) {
  client::Platform p = ctx.platform();
  // Nothing is sent unless the agent is found first. findAgent is handed the "agent send: "
  // prefix, so its error is returned as it is, while askAgent's is wrapped here.
  Result<AgentAddress> agent = findAgent(p, args[0], "agent send: ");
  if (!agent) return std::move(agent).error();
  Result<std::string> answer = askAgent(p, *agent, args[1]);
  if (!answer) return wrap("agent send: ", std::move(answer).error());
  return printResult(
      ctx,
      [&] {
        // The JSON form is an object with the single key "result"; the text form below is the
        // answer followed by a line end.
        return printTextObject(ctx, {{"result", *answer}});
      },
      [&]() -> Status {
        say(ctx, shown(ctx, *answer, true) + "\n");
        return {};
      });
}

// Peers have no watch mode and show five columns, without the runtime, so the row is written out
// here instead of taken from agentCells. Its order must match the header text.
Status runAgentPeers(RunContext& ctx, const ShapeFlags& shape, const cli::Args& args) {
  client::Platform p = ctx.platform();
  return printList<Agent>(
      ctx, "agent peers: ", [&](auto* sink) { return p.GetPeers(args[0], sink); }, "No peers found.\n",
      "ID\tNAME\tWORKSPACE\tSTATUS\tMODEL\n",
      [](text::TableWriter& w, const Agent& a) {
        row(w, {a.ID, a.Name, a.WorkspaceID, statusCell(a.Status), a.Model});
      },
      shape);
}

}  // namespace

// The cells of the agent list, for both the table and the watch view; their order must match
// agentListHeader. They are views of the record's own text, so they are valid only as long as that
// text is.
std::array<std::string_view, 6> agentCells(const Agent& a) {
  return {a.ID, a.Name, a.WorkspaceID, a.Status, a.Model, a.Runtime};
}

cli::Command& agentCmd(Nodes& nodes, RunContext& ctx) {
  cli::Command& agentGroup = nodes.command();
  cli::Command& agentListCmd = nodes.command();
  cli::Command& agentInspectCmd = nodes.command();
  cli::Command& agentSendCmd = nodes.command();
  cli::Command& agentPeersCmd = nodes.command();
  cli::Command& chatCmd = agentChatCmd(nodes, ctx);

  agentGroup.use = "agent";
  agentGroup.shortText = "Inspect and interact with agents";
  agentGroup.longText = "List agents, inspect individual agents, send messages, and discover peers.";

  agentListCmd.use = "list [workspace-id]";
  agentListCmd.shortText = "List all agents (optionally filtered to one workspace)";
  // Kept in `nodes` rather than on the stack: the action and the options refer to these records
  // after this function has returned.
  WatchFlags& listWatch = nodes.value<WatchFlags>();
  ShapeFlags& listShape = nodes.value<ShapeFlags>();
  agentListCmd.action = [&ctx, &listWatch, &listShape](cli::Command&, const cli::Args& args) {
    return runAgentList(ctx, listWatch, listShape, args);
  };
  addWatchOptions(agentListCmd, listWatch);
  addShapeOptions(agentListCmd, listShape, recordKeys<Agent>);
  agentListCmd.args = cli::rangeArgs(0, 1);

  agentInspectCmd.use = "inspect <agent-id>";
  agentInspectCmd.shortText = "Show full details for an agent";
  WatchFlags& inspectWatch = nodes.value<WatchFlags>();
  agentInspectCmd.action = [&ctx, &inspectWatch](cli::Command&, const cli::Args& args) {
    return runAgentInspect(ctx, inspectWatch, args);
  };
  addWatchOptions(agentInspectCmd, inspectWatch);
  // runAgentInspect reads args[0] unchecked and relies on this count; the same holds for send and
  // peers below.
  agentInspectCmd.args = cli::exactArgs(1);

  agentSendCmd.use = "send <agent-id> <message>";
  agentSendCmd.shortText = "Send a one-shot message to an agent via A2A";
  agentSendCmd.action = bind(ctx, runAgentSend);
  // The message is one argument, so a text with spaces has to be quoted in the shell: send a1
  // hello there would be three arguments.
  agentSendCmd.args = cli::exactArgs(2);

  agentPeersCmd.use = "peers <workspace-id>";
  agentPeersCmd.shortText = "List peer workspaces reachable from a workspace";
  ShapeFlags& peersShape = nodes.value<ShapeFlags>();
  agentPeersCmd.action = [&ctx, &peersShape](cli::Command&, const cli::Args& args) {
    return runAgentPeers(ctx, peersShape, args);
  };
  addShapeOptions(agentPeersCmd, peersShape, recordKeys<Agent>);
  agentPeersCmd.args = cli::exactArgs(1);

  // The chat command is not in this list, as agentChatCmd builds it; it only joins the others when
  // they are added to the group.
  for (cli::Command* c : {&agentListCmd, &agentInspectCmd, &agentSendCmd, &agentPeersCmd})
    addJQOption(*c, nodes, ctx);
  using enum ArgKind;
  // The kinds stand in argument order, so for send the first argument completes as an agent ID and
  // the second is free text.
  agentListCmd.completeArgs = completeArgs(ctx, {workspaceID});
  agentInspectCmd.completeArgs = completeArgs(ctx, {agentID});
  agentSendCmd.completeArgs = completeArgs(ctx, {agentID, freeText});
  agentPeersCmd.completeArgs = completeArgs(ctx, {workspaceID});

  for (cli::Command* c : {&agentListCmd, &agentInspectCmd, &agentSendCmd, &agentPeersCmd, &chatCmd}) {
    agentGroup.add(*c);
  }
  return agentGroup;
}

}  // namespace tarn::cmd
