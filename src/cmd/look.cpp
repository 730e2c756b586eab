/*
 * Turns environment variables and a stream's terminal state into choices about presentation. The
 * environment is read again on each call and nothing is cached here. terminalOf relies on
 * redrawsOn, so TERM is known to be non-empty before it is looked up.
 */
#include "cmd/look.h"

#include <cstdlib>

#include "util/ascii.h"

namespace tarn::cmd {

namespace {

// Unset and empty both give an empty view. It points into the environment itself, so use it before
// that variable is changed.
std::string_view variable(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string_view() : std::string_view(v);
}

}  // namespace

bool colorOn(ColorMode mode, const Sink& stream) {
  switch (mode) {
    case ColorMode::always: return true;
    case ColorMode::never: return false;
    case ColorMode::automatic: break;
  }
  // The order decides conflicts: NO_COLOR=1 beats CLICOLOR_FORCE=1, which in turn beats TERM=dumb.
  if (!variable("NO_COLOR").empty()) return false;
  std::string_view force = variable("CLICOLOR_FORCE");
  if (!force.empty() && force != "0") return true;
  if (variable("TERM") == "dumb") return false;
  return stream.terminal();
}

bool redrawsOn(const Sink& stream) {
  std::string_view term = variable("TERM");
  return stream.terminal() && !term.empty() && term != "dumb";
}

Result<text::TermCaps> terminalOf(const Sink& stream) {
  if (!redrawsOn(stream)) return Error("not a terminal that can redraw");
  return text::describeTerminal(std::string(variable("TERM")));
}

std::string pagerCommand() {
  // Read directly, since variable() would make a set but empty TARN_PAGER look unset and let PAGER
  // through.
  const char* own = std::getenv("TARN_PAGER");
  std::string command = own != nullptr ? own : std::string(variable("PAGER"));
  return command == "cat" ? "" : command;
}

text::Tone statusTone(std::string_view status) {
  struct Meaning {
    std::string_view status;
    text::Tone tone;
  };
  static constexpr Meaning meanings[] = {
      {"running", text::Tone::green},   {"online", text::Tone::green},
      {"ok", text::Tone::green},        {"provisioning", text::Tone::yellow},
      {"starting", text::Tone::yellow}, {"restarting", text::Tone::yellow},
      {"queued", text::Tone::yellow},   {"failed", text::Tone::red},
      {"error", text::Tone::red},       {"offline", text::Tone::red},
      {"stopped", text::Tone::dim},
  };
  for (const Meaning& m : meanings) {
    // Equal lengths turn the prefix test into a whole-word match: "OK" is green, "okay" plain.
    if (status.size() == m.status.size() && startsWithNoCase(status, m.status)) return m.tone;
  }
  return text::Tone::plain;
}

}  // namespace tarn::cmd
