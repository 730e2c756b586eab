#include "cmd/agent_chat.h"

#include "cmd/chat.h"
#include "cmd/complete_args.h"
#include "util/input.h"

#include <unistd.h>

namespace tarn::cmd {

Status Conversation::note(std::string_view who, std::string_view text) {
  if (!transcript) return {};
  if (Status kept = transcript->note(who, text); kept.failed()) return wrap("agent chat: ", std::move(*kept));
  return {};
}

Status Conversation::ask(std::string_view message, Result<std::string>& answer) {
  if (Status kept = note("you", message); kept.failed()) return kept;
  answer = askAgent(platform, agent, message);
  return answer ? note(agent.id, *answer) : note(agent.id + " failed", answer.error().message());
}

namespace {

Status runAgentChat(RunContext& ctx, const cli::Args& args, const ChatFlags& flags) {
  // The file is tried first: a conversation that cannot be kept never starts.
  std::optional<Transcript> transcript;
  if (!flags.transcript.empty()) {
    Result<Transcript> opened = Transcript::open(flags.transcript);
    if (!opened) return wrap("agent chat: ", std::move(opened).error());
    transcript.emplace(std::move(*opened));
  }
  client::Platform p = ctx.platform();
  Result<AgentAddress> agent = findAgent(p, args[0], "agent chat: ");
  if (!agent) return std::move(agent).error();
  Conversation c{ctx, std::move(p), std::move(*agent), std::move(transcript)};
  if (Status kept = c.note("tarn", "chat with " + c.agent.id + " of workspace " + c.agent.workspaceID +
                                       " at " + c.platform.shownBaseURL());
      kept.failed())
    return kept;
  // A conversation is shown as it goes, never held back for a pager.
  if (Status held = ctx.outScreen.finish(); held.failed()) return held;
  if (!flags.whole && ctx.options.format == text::OutputFormat::Text && isTerminalInput(STDIN_FILENO) &&
      ctx.out.terminal())
    return chatOnTerminal(c, flags);
  return chatFromPipe(c, flags);
}

}  // namespace

cli::Command& agentChatCmd(Nodes& nodes, RunContext& ctx) {
  cli::Command& chat = nodes.command();
  ChatFlags& flags = nodes.value<ChatFlags>();
  chat.use = "chat <agent-id>";
  chat.shortText = "Hold a conversation with an agent";
  chat.longText =
      "Send an agent one message after another and read its answers, each message\n"
      "one request as agent send makes it.\n\n"
      "On a terminal: a prompt naming the agent, with line editing and a history\n"
      "(--no-history keeps none); a line ending in \\ goes on on the next one.\n"
      "Ctrl-C while the agent answers gives that message up; Ctrl-C on an empty\n"
      "line, Ctrl-D or /quit ends the conversation. /help lists the commands.\n\n"
      "From a pipe or a file, every line of standard input is one message (all of\n"
      "it, with --whole); the answers are written in order with a blank line\n"
      "between them, or with -o json as one JSON document a line:\n"
      "{\"message\":...,\"result\":...,\"error\":...}. A message that fails is told of\n"
      "on standard error and the others are still sent; the exit status is then 1.\n\n"
      "Examples:\n"
      "  printf 'hello\\nwhat can you do?\\n' | tarn agent chat ag-1\n"
      "  tarn agent chat ag-1 --whole < question.txt\n"
      "  tarn agent chat ag-1 -o json < questions.txt | jq -r .result";
  chat.args = cli::exactArgs(1);
  chat.action = [&ctx, &flags](cli::Command&, const cli::Args& args) {
    return runAgentChat(ctx, args, flags);
  };
  chat.boolOption("whole", 0, &flags.whole, false, "Send all of standard input as one message");
  chat.textOption("transcript", 0, &flags.transcript, "",
                  "Append the conversation, both sides with their times, to a file")
      .completeValue = fileNames;
  chat.boolOption("no-history", 0, &flags.noHistory, false, "Keep no history of what is typed on a terminal");
  chat.completeArgs = completeArgs(ctx, {ArgKind::agentID});
  return chat;
}

}  // namespace tarn::cmd
