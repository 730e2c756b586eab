#pragma once
// Messages to one agent, as `agent send` and `agent chat` both send them: the
// agent looked up once for the workspace whose endpoint takes its messages,
// then one request per message.

#include <string>
#include <string_view>

#include "client/platform.h"
#include "util/error.h"

namespace tarn::cmd {

// An agent that messages can be sent to.
struct AgentAddress {
  std::string id;  // as the command line gave it, which is what the request names
  std::string workspaceID;
};

// The agent `agentID` and its workspace; the failures begin with `prefix`
// ("agent send: "), one naming no workspace included.
Result<AgentAddress> findAgent(const client::Platform& p, const std::string& agentID,
                               std::string_view prefix);

// The agent's answer to `message`: the failure of the request as the client
// words it, or "platform error: <text>" when the agent failed.
Result<std::string> askAgent(const client::Platform& p, const AgentAddress& agent, std::string_view message);

}  // namespace tarn::cmd
