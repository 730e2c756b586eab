// Which streams take colour, which pager is used, and the tone of a status.

#include "cmd/look.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/scoped_env.h"

namespace tarn::cmd {
namespace {

// A sink that drops what is written and reports the terminal state it was built with, which is
// what colorOn is tested against.
struct Stream : Sink {
  explicit Stream(bool isTerminal) : isTerminal_(isTerminal) {}
  Status write(std::string_view) override { return {}; }
  bool terminal() const override { return isTerminal_; }
  bool isTerminal_;
};

// Each row gives the mode, three variables and the terminal state, then the expected answer. The
// rows together fix the precedence: explicit mode, then NO_COLOR, then CLICOLOR_FORCE, then a dumb
// terminal, and last whether the stream is a terminal.
TEST(ColorOn, ModesAndSwitches) {
  struct Case {
    ColorMode mode;
    // No value means the variable is removed, which differs from setting it to an empty string.
    std::optional<std::string> noColor, force, term;
    bool terminal, on;
  };
  const auto a = ColorMode::automatic, always = ColorMode::always, never = ColorMode::never;
  const Case cases[] = {
      {a, {}, {}, {}, true, true},
      {a, {}, {}, {}, false, false},
      {a, {}, {}, "xterm-256color", true, true},
      {a, "1", {}, {}, true, false},
      {a, "", {}, {}, true, true},  // an empty NO_COLOR says nothing
      {a, {}, "1", {}, false, true},
      {a, {}, "0", {}, false, false},
      {a, {}, "", {}, false, false},
      {a, "1", "1", {}, false, false},  // off wins over forced
      {a, {}, {}, "dumb", true, false},
      {a, {}, "1", "dumb", true, true},
      {always, "1", {}, "dumb", false, true},  // the setting wins over the variables
      {never, {}, "1", {}, true, false},
  };
  for (const Case& c : cases) {
    // Built anew for each row, and the three variables are then set or removed explicitly, so the
    // machine's own values don't decide a result.
    testing::ScopedEnv env;
    auto put = [&](const char* name, const std::optional<std::string>& v) {
      if (v)
        env.set(name, *v);
      else
        env.unset(name);
    };
    put("NO_COLOR", c.noColor);
    put("CLICOLOR_FORCE", c.force);
    put("TERM", c.term);
    EXPECT_EQ(colorOn(c.mode, Stream(c.terminal)), c.on)
        << static_cast<int>(c.mode) << " NO_COLOR=" << c.noColor.value_or("-")
        << " CLICOLOR_FORCE=" << c.force.value_or("-") << " TERM=" << c.term.value_or("-") << " terminal "
        << c.terminal;
  }
}

// TARN_PAGER wins over PAGER as soon as it is set, even when it is empty or "cat"; both of those
// mean no pager rather than a fall back to PAGER.
TEST(PagerCommand, TarnPagerThenPagerAndCatIsNone) {
  struct Case {
    std::optional<std::string> own, pager;
    std::string command;
  };
  const Case cases[] = {
      {{}, {}, ""},        {{}, "less", "less"}, {"most -s", "less", "most -s"},
      {"", "less", ""},  // set but empty: no pager
      {"cat", "less", ""}, {{}, "cat", ""},
  };
  for (const Case& c : cases) {
    testing::ScopedEnv env;
    if (c.own)
      env.set("TARN_PAGER", *c.own);
    else
      env.unset("TARN_PAGER");
    if (c.pager)
      env.set("PAGER", *c.pager);
    else
      env.unset("PAGER");
    EXPECT_EQ(pagerCommand(), c.command) << c.own.value_or("-") << " " << c.pager.value_or("-");
  }
}

TEST(StatusTone, ByMeaningInAnyCase) {
  using text::Tone;
  // The match ignores case but covers the whole word: "OK" is green, while "runningx" and "ok "
  // with its trailing space stay plain, like the unlisted "degraded".
  const std::pair<std::string, Tone> cases[] = {
      {"running", Tone::green},   {"online", Tone::green},
      {"OK", Tone::green},        {"provisioning", Tone::yellow},
      {"Starting", Tone::yellow}, {"restarting", Tone::yellow},
      {"queued", Tone::yellow},   {"failed", Tone::red},
      {"error", Tone::red},       {"offline", Tone::red},
      {"stopped", Tone::dim},     {"degraded", Tone::plain},
      {"", Tone::plain},          {"runningx", Tone::plain},
      {"ok ", Tone::plain},
  };
  for (const auto& [status, tone] : cases) EXPECT_EQ(statusTone(status), tone) << status;
}

}  // namespace
}  // namespace tarn::cmd
