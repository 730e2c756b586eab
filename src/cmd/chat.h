#pragma once
// What a conversation with an agent is made of, whether typed on a terminal or
// read from a pipe: the agent, found once, and the transcript that keeps both
// sides.

#include <optional>
#include <string>
#include <string_view>

#include "client/platform.h"
#include "cmd/agent_message.h"
#include "cmd/chat_transcript.h"
#include "cmd/context.h"
#include "util/error.h"

namespace tarn::cmd {

struct ChatFlags {
  bool whole = false;
  std::string transcript;
  bool noHistory = false;
};

struct Conversation {
  RunContext& ctx;
  client::Platform platform;
  AgentAddress agent;
  std::optional<Transcript> transcript;

  // Sends `message` and puts the agent's answer, or why there is none, in
  // `answer`. The failure returned is the transcript's, which ends the
  // conversation: it was asked to keep what is said.
  Status ask(std::string_view message, Result<std::string>& answer);
  // Keeps `text` in the transcript as `who` said it, when there is one.
  Status note(std::string_view who, std::string_view text);
};

// The most bytes one message may have.
inline constexpr size_t longestMessage = size_t{64} << 20;

// The conversation typed on the terminal of standard input and standard
// output: a prompt with editing and history, slash commands, and Ctrl-C that
// gives up an answer or, on an empty line, ends it as Ctrl-D does.
Status chatOnTerminal(Conversation& c, const ChatFlags& flags);

// Every line of standard input one message (or all of it one, with --whole),
// the answers written as they come.
Status chatFromPipe(Conversation& c, const ChatFlags& flags);

}  // namespace tarn::cmd
