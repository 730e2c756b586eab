/*
 * Runs the interactive conversation: it reads a message or slash command with the line editor,
 * acts on it, and prompts again. While a request runs, the session calls back here, which both
 * draws the waiting line and lets Ctrl-C give the request up. Mistakes of the user and failed
 * answers are shown and the loop goes on; a returned failure, such as the transcript's, ends it.
 * The terminal's settings are saved before the editor starts and put back on a normal end or an
 * ending signal.
 */
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include "cmd/chat.h"
#include "cmd/common.h"
#include "cmd/look.h"
#include "text/edit_library.h"
#include "text/line_editor.h"
#include "text/live_line.h"
#include "text/style.h"
#include "text/terminal.h"
#include "util/env.h"
#include "util/errno_text.h"
#include "util/interrupt.h"
#include "util/signal_guard.h"

namespace tarn::cmd {

namespace {

using Clock = std::chrono::steady_clock;
using text::Tone;

// The terminal as the conversation found it, put back however it ends.
struct KeptTerminal {
  termios settings{};
  // False when the settings could not be read; putBack then leaves them alone instead of applying
  // the zeroed structure.
  bool known = false;
  bool pastesMarked = false;
};

// Also called by the signal guard, so it keeps to write and tcsetattr, which POSIX allows in a
// signal handler. Running it twice does no harm.
void putBack(const void* data) {
  const auto* kept = static_cast<const KeptTerminal*>(data);
  constexpr char leavePastes[] = "\x1b[?2004l";
  // The size less one leaves out the string's terminating null byte.
  if (kept->pastesMarked) (void)!::write(STDOUT_FILENO, leavePastes, sizeof leavePastes - 1);
  if (kept->known) (void)::tcsetattr(STDIN_FILENO, TCSANOW, &kept->settings);
}

// The history's file: $XDG_STATE_HOME/tarn/chat_history, the state folder
// under $HOME when that is not an absolute path; its folders made for the
// user alone when missing. Nothing when there is no home either.
Result<std::optional<std::string>> historyFile() {
  std::string state = envOr("XDG_STATE_HOME", "");
  if (!state.starts_with('/')) {
    std::string home = envOr("HOME", "");
    if (home.empty()) return std::optional<std::string>();
    state = home + "/.local/state";
  }
  std::string folder = state + "/tarn";
  // Makes each folder from the top down, since mkdir makes one level at a time. For "/x/tarn" the
  // first search starts at index 2, past the root, and gives "/x"; the next finds no slash, so the
  // whole path is made and the loop ends. Folders already there are passed over through EEXIST.
  for (size_t at = 1; at != std::string::npos;) {
    at = folder.find('/', at + 1);
    std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      return Error("mkdir " + part + ": " + errnoText(errno));
  }
  return std::optional<std::string>(folder + "/chat_history");
}

class TerminalChat {
 public:
  TerminalChat(Conversation& c, const ChatFlags& flags)
      : c_(c), flags_(flags), redraws_(redrawsOn(c.ctx.out)), editor_(redraws_, interrupts_.fd()) {}

  Status run() {
    if (!flags_.noHistory) {
      Result<std::optional<std::string>> file = historyFile();
      // No home gives a good status and simply no history; a failure to find or open the file only
      // warns, as the conversation can do without it.
      Status kept = file ? (*file ? editor_.keepHistoryIn(**file) : Status()) : Status(file.error());
      if (kept.failed()) warn("warning: chat history not kept: " + kept->message());
    }
    say(c_.ctx, text::toned("Talking to " + shownID() + ". /help lists commands; Ctrl-D ends.", Tone::dim,
                            c_.ctx.out.color()) +
                    "\n");
    for (;;) {
      // Clears an interrupt left over from before this prompt, so it does not count against the
      // new line.
      interrupts_.take();
      text::LineEditor::Typed typed = editor_.read(prompt(), more());
      using enum text::LineEditor::Outcome;
      if (typed.outcome == ended) {
        say(c_.ctx, "\n");
        return {};
      }
      if (typed.outcome == interrupted) {
        say(c_.ctx, "\n");
        if (typed.text.empty()) return {};
        continue;
      }
      if (typed.text.find_first_not_of(" \t\n") == std::string::npos) continue;
      // Warns once only; otherwise a full disk would repeat the warning after every message.
      if (Status kept = editor_.remember(typed.text); kept.failed() && !historyWarned_) {
        warn("warning: chat history not kept: " + kept->message());
        historyWarned_ = true;
      }
      // "/help" is a command, while "//help" loses one slash below and is sent as "/help".
      if (typed.text.starts_with('/') && !typed.text.starts_with("//")) {
        bool goOn = true;
        if (Status kept = command(typed.text, goOn); kept.failed()) return kept;
        if (!goOn) return {};
        continue;
      }
      std::string_view message = typed.text;
      if (message.starts_with("//")) message.remove_prefix(1);
      if (Status kept = send(message); kept.failed()) return kept;
    }
  }

 private:
  // The agent's ID as the terminal shows it, controls escaped.
  std::string shownID() const { return text::terminalText(c_.agent.id); }
  std::string prompt() const {
    if (!c_.ctx.out.color()) return shownID() + "> ";
    // Each colour code stands between a pair of \1 marks, apart from the text that takes up
    // columns.
    return "\1" + std::string(text::toneStart(Tone::bold)) + "\1" + shownID() + "\1\x1b[0m\1> ";
  }
  // As long as the prompt, so continued lines align: "bot> " is followed by "...> ".
  std::string more() const { return std::string(shownID().size(), '.') + "> "; }

  void warn(const std::string& line) {
    (void)c_.ctx.err.write(text::toned(line, Tone::yellow, c_.ctx.err.color()) + "\n");
  }
  void showFailure(const Error& e) {
    (void)c_.ctx.err.write(text::toned(failureText(e, true), Tone::red, c_.ctx.err.color()) + "\n");
  }

  // Runs `request` with a line that tells how long it has been waiting,
  // erased when it is done; Ctrl-C gives it up. Whether it was given up.
  template <class Request>
  bool waiting(std::string_view what, Request&& request) {
    text::LiveLine line(c_.ctx.out);
    const Clock::time_point start = Clock::now();
    static constexpr char frames[] = {'|', '/', '-', '\\'};
    size_t frame = 0;
    // The callback refers to locals of this function, so it must be taken off the session before
    // returning. Returning false from it gives the request up.
    c_.ctx.session.whileWaiting = [&] {
      if (interrupts_.came()) return false;
      // Without redrawing nothing is shown, but the callback is still needed for Ctrl-C.
      if (!redraws_) return true;
      auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
      line.show(std::string(1, frames[frame++ % std::size(frames)]) + " " + std::string(what) + " " +
                std::to_string(seconds) + "s");
      return true;
    };
    request();
    c_.ctx.session.whileWaiting = nullptr;
    line.erase();
    // The callback only looks at the interrupt; it is taken here, once the request has returned,
    // so the next prompt does not see it again.
    if (!interrupts_.take()) return false;
    say(c_.ctx, text::toned("abandoned", Tone::dim, c_.ctx.out.color()) + "\n");
    return true;
  }

  Status send(std::string_view message) {
    Result<std::string> answer = std::string();
    Status kept;
    bool abandoned = waiting(shownID() + " is answering", [&] { kept = c_.ask(message, answer); });
    // Comes before the abandoned case, because a transcript that cannot be written ends the
    // conversation even if the answer was given up.
    if (kept.failed()) return kept;
    if (abandoned) return {};
    if (!answer) {
      showFailure(answer.error());
      return {};
    }
    say(c_.ctx, shown(c_.ctx, *answer, true) + "\n");
    return {};
  }

  Status command(std::string_view line, bool& goOn) {
    // "/agent  bot-7 " splits into "/agent" and, once trimmed, "bot-7".
    std::string_view name = line.substr(0, line.find_first_of(" \t\n"));
    std::string_view rest = line.substr(name.size());
    auto trimmed = [](std::string_view s) {
      size_t from = s.find_first_not_of(" \t\n");
      if (from == std::string_view::npos) return std::string_view();
      return s.substr(from, s.find_last_not_of(" \t\n") - from + 1);
    };
    rest = trimmed(rest);
    if (name == "/quit") {
      goOn = false;
      return {};
    }
    if (name == "/help") {
      say(c_.ctx,
          "/help          this list\n"
          "/agent <id>    talk to another agent from now on\n"
          "/inspect       show the agent's record\n"
          "/quit          end the conversation (so do Ctrl-D and Ctrl-C on an empty line)\n"
          "A line ending in \\ goes on on the next one; a paste keeps its line ends.\n"
          "Ctrl-C while the agent answers gives that message up. //text sends /text.\n");
      return {};
    }
    if (name == "/agent") {
      if (rest.empty()) {
        showFailure(Error("/agent needs an agent ID"));
        return {};
      }
      // A placeholder failure, replaced when the lookup returns.
      Result<AgentAddress> found = Error("");
      if (waiting("looking up " + text::terminalText(rest),
                  [&] { found = findAgent(c_.platform, std::string(rest), ""); }))
        return {};
      if (!found) {
        showFailure(found.error());
        return {};
      }
      // Reached only when the lookup succeeded, so a mistyped or abandoned one leaves the
      // conversation with the agent it had.
      c_.agent = std::move(*found);
      say(c_.ctx, text::toned("Talking to " + shownID() + ".", Tone::dim, c_.ctx.out.color()) + "\n");
      return c_.note("tarn", "now with " + c_.agent.id + " of workspace " + c_.agent.workspaceID);
    }
    if (name == "/inspect") {
      Result<client::Agent> agent = Error("");
      if (waiting("looking up " + shownID(), [&] { agent = c_.platform.GetAgent(c_.agent.id); })) return {};
      if (!agent) {
        showFailure(agent.error());
        return {};
      }
      if (Status shownFields = printFields(c_.ctx, *agent); shownFields.failed()) return shownFields;
      return {};
    }
    showFailure(Error("unknown command " + std::string(name) + "; /help lists them"));
    return {};
  }

  Conversation& c_;
  const ChatFlags& flags_;
  // Whether the terminal redraws a line in place: a spinner, marked pastes.
  bool redraws_;
  // Must stay declared before editor_, whose constructor uses this descriptor and redraws_;
  // members are initialised in declaration order.
  InterruptCatcher interrupts_;
  text::LineEditor editor_;
  bool historyWarned_ = false;
};

}  // namespace

Status chatOnTerminal(Conversation& c, const ChatFlags& flags) {
  if (Status loaded = text::loadEdit(); loaded.failed()) return wrap("agent chat: ", *std::move(loaded));
  KeptTerminal kept;
  kept.known = ::tcgetattr(STDIN_FILENO, &kept.settings) == 0;
  kept.pastesMarked = redrawsOn(c.ctx.out);
  Status ended;
  {
    // The guard ends before `kept` does, since its handler reads it. The chat is a temporary, so
    // its editor is gone by the time the terminal is put back below.
    EndingSignalGuard guard(putBack, &kept);
    ended = TerminalChat(c, flags).run();
  }
  putBack(&kept);
  return ended;
}

}  // namespace tarn::cmd
