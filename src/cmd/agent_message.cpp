#include "cmd/agent_message.h"

#include "text/quote.h"

namespace tarn::cmd {

Result<AgentAddress> findAgent(const client::Platform& p, const std::string& agentID,
                               std::string_view prefix) {
  Result<client::Agent> agent = p.GetAgent(agentID);
  if (!agent) return wrap(prefix, std::move(agent).error());
  if (agent->WorkspaceID.empty())
    return Error(std::string(prefix) + "workspace_id unknown for agent " + text::quote(agentID));
  return AgentAddress{agentID, std::string(agent->WorkspaceID)};
}

Result<std::string> askAgent(const client::Platform& p, const AgentAddress& agent, std::string_view message) {
  Result<client::A2AReply> reply = p.SendA2A(agent.workspaceID, agent.id, message);
  if (!reply) return std::move(reply).error();
  if (!reply->Error.empty()) return Error::withOutsideText("platform error: ", std::move(reply->Error));
  return std::move(reply->Result);
}

}  // namespace tarn::cmd
