#pragma once
// How the platform's agents answer a message: at once with a receipt, by
// default, or after a while with an answer of some length, as a model would;
// and some of them fail.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace demo {

struct AgentTalk {
  // How long an agent thinks before it answers, give or take a quarter.
  std::chrono::milliseconds thinking{0};
  // How many words an answer has at least, in whole sentences; 0: the receipt
  // "<name>: received "<message>"".
  int words = 0;
  // The agents (by id) whose every answer is an error.
  std::vector<std::string> failing;
};

// The answer of the agent `name` to `message`: the same for the same message.
std::string agentAnswer(std::string_view name, std::string_view message, int words);

// The error of an agent that fails.
std::string agentFailure(std::string_view name);

}  // namespace demo
