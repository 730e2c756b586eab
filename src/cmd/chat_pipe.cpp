/*
 * Holds a conversation without a terminal: each message read from standard input is sent and its
 * answer written before the next is read. A message that gets no answer is reported and counted
 * while the run goes on, whereas a failure of the input, the output or the transcript ends it at
 * once.
 */
#include <unistd.h>

#include "cmd/chat.h"
#include "cmd/common.h"
#include "util/input.h"

namespace tarn::cmd {

namespace {

// Writes the answer to a message, or why there is none, in the run's form:
// one JSON document a message, or the answers as text with a blank line
// between them and the failures on standard error.
class AnswerWriter {
 public:
  explicit AnswerWriter(RunContext& ctx) : ctx_(ctx) {}

  // A failure goes to standard error in both forms; the JSON document carries it as well, so its
  // reader can match it to the message.
  Status write(size_t number, std::string_view message, const Result<std::string>& answer) {
    if (!answer) {
      Error e = wrap("agent chat: message " + std::to_string(number) + ": ", answer.error());
      (void)ctx_.err.write(failureText(e, ctx_.err.terminal()) + "\n");
    }
    if (ctx_.options.format == text::OutputFormat::JSON) {
      return text::printJSON(ctx_.out, [&](text::JsonWriter& w) {
        w.beginObject();
        w.key("message");
        w.string(message);
        w.key("result");
        // Exactly one of "result" and "error" is null.
        answer ? w.string(*answer) : w.null();
        w.key("error");
        answer ? w.null() : w.string(answer.error().message());
        w.endObject();
      });
    }
    if (!answer) return {};
    // The blank line goes before every answer but the first, so the output does not end in one;
    // failed messages add none.
    std::string shownAnswer = (answered_ ? "\n" : "") + shown(ctx_, *answer, true) + "\n";
    answered_ = true;
    return ctx_.out.write(shownAnswer);
  }

 private:
  RunContext& ctx_;
  bool answered_ = false;
};

}  // namespace

Status chatFromPipe(Conversation& c, const ChatFlags& flags) {
  AnswerWriter writer(c.ctx);
  size_t sent = 0, failed = 0;
  auto send = [&](std::string_view message) -> Status {
    Result<std::string> answer = std::string();
    if (Status kept = c.ask(message, answer); kept.failed()) return kept;
    ++sent;
    if (!answer) ++failed;
    return writer.write(sent, message, answer);
  };
  if (flags.whole) {
    Result<std::string> all = readAllInput(STDIN_FILENO, longestMessage);
    if (!all) return wrap("agent chat: ", std::move(all).error());
    if (Status s = send(*all); s.failed()) return s;
  } else {
    LineReader lines(STDIN_FILENO, longestMessage);
    for (;;) {
      Result<std::optional<std::string>> line = lines.next();
      // A failed result is a read error; an empty optional inside a good one is the end of input.
      if (!line) return wrap("agent chat: ", std::move(line).error());
      if (!*line) break;
      if (Status s = send(**line); s.failed()) return s;
    }
  }
  // Two failures among five messages end the run with "2 of 5 messages failed".
  if (failed > 0)
    return Error("agent chat: " + std::to_string(failed) + " of " + std::to_string(sent) +
                 (sent == 1 ? " message" : " messages") + " failed");
  return {};
}

}  // namespace tarn::cmd
