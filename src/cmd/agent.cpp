#include "cmd/agent.h"

#include "client/encode.h"
#include "cmd/agent_chat.h"
#include "cmd/agent_message.h"
#include "cmd/common.h"
#include "cmd/complete_args.h"
#include "cmd/context.h"
#include "text/output.h"
#include "text/quote.h"

namespace tarn::cmd {
namespace {

using client::Agent;
using client::List;

Status runAgentList(RunContext& ctx, const cli::Args& args) {
  client::Platform p = ctx.platform();
  // The number of arguments decides, so an empty workspace ID still filters.
  auto fetch = [&](auto* sink) {
    return args.empty() ? p.ListAgents(sink) : p.ListWorkspaceAgents(args[0], sink);
  };
  return printList<Agent>(ctx, "agent list: ", fetch, "No agents found.\n",
                          "ID\tNAME\tWORKSPACE\tSTATUS\tMODEL\tRUNTIME\n",
                          [](text::TableWriter& w, const Agent& a) {
                            row(w, {a.ID, a.Name, a.WorkspaceID, statusCell(a.Status), a.Model, a.Runtime});
                          });
}

Status runAgentInspect(RunContext& ctx, const cli::Args& args) {
  Result<Agent> agent = ctx.platform().GetAgent(args[0]);
  if (!agent) return wrap("agent inspect: ", std::move(agent).error());
  return printAnswer(
      ctx, [&] { return printJSONOf(ctx, *agent); }, [&]() -> Status { return printFields(ctx, *agent); });
}

Status runAgentSend(RunContext& ctx, const cli::Args& args) {
  client::Platform p = ctx.platform();
  Result<AgentAddress> agent = findAgent(p, args[0], "agent send: ");
  if (!agent) return std::move(agent).error();
  Result<std::string> answer = askAgent(p, *agent, args[1]);
  if (!answer) return wrap("agent send: ", std::move(answer).error());
  return printResult(
      ctx,
      [&] {
        return printDocument(ctx, [&](auto& w) {
          w.beginObject();
          w.key("result");
          w.string(*answer);
          w.endObject();
        });
      },
      [&]() -> Status {
        say(ctx, shown(ctx, *answer, true) + "\n");
        return {};
      });
}

Status runAgentPeers(RunContext& ctx, const cli::Args& args) {
  client::Platform p = ctx.platform();
  return printList<Agent>(
      ctx, "agent peers: ", [&](auto* sink) { return p.GetPeers(args[0], sink); }, "No peers found.\n",
      "ID\tNAME\tWORKSPACE\tSTATUS\tMODEL\n",
      [](text::TableWriter& w, const Agent& a) {
        row(w, {a.ID, a.Name, a.WorkspaceID, statusCell(a.Status), a.Model});
      });
}

}  // namespace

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
  agentListCmd.action = bind(ctx, runAgentList);
  agentListCmd.args = cli::rangeArgs(0, 1);

  agentInspectCmd.use = "inspect <agent-id>";
  agentInspectCmd.shortText = "Show full details for an agent";
  agentInspectCmd.action = bind(ctx, runAgentInspect);
  agentInspectCmd.args = cli::exactArgs(1);

  agentSendCmd.use = "send <agent-id> <message>";
  agentSendCmd.shortText = "Send a one-shot message to an agent via A2A";
  agentSendCmd.action = bind(ctx, runAgentSend);
  agentSendCmd.args = cli::exactArgs(2);

  agentPeersCmd.use = "peers <workspace-id>";
  agentPeersCmd.shortText = "List peer workspaces reachable from a workspace";
  agentPeersCmd.action = bind(ctx, runAgentPeers);
  agentPeersCmd.args = cli::exactArgs(1);

  for (cli::Command* c : {&agentListCmd, &agentInspectCmd, &agentSendCmd, &agentPeersCmd})
    addJQOption(*c, nodes, ctx);
  using enum ArgKind;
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
