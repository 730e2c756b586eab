/*
 * Polls the platform and reports how the records differ from one look to the next. watch() builds
 * one Looks, which makes the requests and sets the pace, and hands it to a loop that redraws a
 * terminal or to one that writes lines or JSON documents. Both loops give the previous and the
 * current records to changesBetween, use the events while both vectors are still in place, and
 * only then keep the new records for the next comparison. A failed look leaves the kept records
 * alone, so changes made during an outage appear at the next look that succeeds.
 */
#include "cmd/watch.h"

#include <ctime>
#include <thread>
#include <unordered_map>

#include <unistd.h>
#include <unordered_set>
#include "text/live_screen.h"
#include "text/quote.h"
#include "text/style.h"
#include "text/terminal.h"
#include "util/ascii.h"
#include "util/duration.h"
#include "util/quit_signal.h"

namespace tarn::cmd {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Records of a look by their ID; an ID seen before in the same look is told
// apart by how often it came.
std::vector<std::string> keysOf(const std::vector<Seen>& look) {
  std::unordered_map<std::string_view, size_t> times;
  std::vector<std::string> keys;
  keys.reserve(look.size());
  for (const Seen& s : look) {
    // IDs a, a, b get the keys "a", "a" + NUL + "1", and "b". The NUL keeps the second a apart
    // from a record whose ID is a1.
    size_t before = times[s.id]++;
    keys.push_back(before == 0 ? s.id : s.id + '\0' + std::to_string(before));
  }
  return keys;
}

std::string_view changeName(Happened c) {
  switch (c) {
    case Happened::added: return "added";
    case Happened::changed: return "changed";
    case Happened::removed: return "removed";
  }
  return "";
}

// A cell's title in a line of text: a table's header in lower case, a
// listing's label as it is.
std::string titleOf(const WatchView& view, size_t i) {
  // A row may have more cells than the view has titles; the extra ones are called "?".
  std::string title(i < view.titles.size() ? view.titles[i] : std::string_view("?"));
  if (!view.listing) title = asciiLower(title);
  return title;
}

}  // namespace

std::string watchLine(const WatchView& view, const Event& e) {
  // A removed record has no `now`, so its ID comes from `before`.
  std::string line = std::string(changeName(e.change)) + " " + text::quote(e.now ? e.now->id : e.before->id);
  if (e.change == Happened::removed) return line + "\n";
  std::string said;
  const std::vector<std::string>& now = e.now->cells;
  for (size_t i = 0; i < now.size(); ++i) {
    if (i == 0) continue;  // the ID, said first
    // Null for an added record, and for a cell the earlier record was too short to have; the
    // latter is shown as changed from an empty string.
    const std::string* was = e.before && i < e.before->cells.size() ? &e.before->cells[i] : nullptr;
    if (e.change == Happened::changed && was && *was == now[i]) continue;
    // An added record names only the cells that hold something, while a changed one also reports a
    // cell that became empty.
    if (e.change == Happened::added && now[i].empty()) continue;
    said += (said.empty() ? "" : ", ") + titleOf(view, i) + " ";
    if (e.change == Happened::changed) said += text::quote(was ? *was : "") + " → ";
    said += text::quote(now[i]);
  }
  // Nothing is said when no cell after the ID qualifies, for example an added record with only an
  // ID; the line then ends without a colon.
  return said.empty() ? line + "\n" : line + ": " + said + "\n";
}

namespace {

// {"type":"changed","record":{…}}
std::string eventDocument(const Event& e) {
  // A removal carries the record as it was last seen. Its json is already JSON text, so it goes in
  // unquoted.
  const Seen& record = e.now ? *e.now : *e.before;
  return R"({"type":")" + std::string(changeName(e.change)) + R"(","record":)" + record.json + "}\n";
}

// Output to a pipe changes no terminal state, so a quit by signal has nothing to restore there.
void nothingToUndo(const void*) {}

}  // namespace

std::vector<Event> changesBetween(const std::vector<Seen>& before, const std::vector<Seen>& now) {
  std::vector<std::string> beforeKeys = keysOf(before), nowKeys = keysOf(now);
  // The map's views point into beforeKeys, which must stay unaltered while the map is in use.
  std::unordered_map<std::string_view, size_t> beforeAt;
  beforeAt.reserve(before.size());
  for (size_t i = 0; i < before.size(); ++i) beforeAt.emplace(beforeKeys[i], i);
  std::vector<bool> stays(before.size());
  std::vector<Event> events;
  for (size_t i = 0; i < now.size(); ++i) {
    auto was = beforeAt.find(nowKeys[i]);
    if (was == beforeAt.end()) {
      // Events point into the caller's two vectors, so they must be used before either vector is
      // changed or destroyed.
      events.push_back({Happened::added, &now[i], nullptr});
      continue;
    }
    stays[was->second] = true;
    if (!(before[was->second] == now[i]))
      events.push_back({Happened::changed, &now[i], &before[was->second]});
  }
  // What no record of `now` matched is gone. Matching is by key, so if one of two records with the
  // same ID goes, it is the second that counts as removed.
  for (size_t i = 0; i < before.size(); ++i)
    if (!stays[i]) events.push_back({Happened::removed, nullptr, &before[i]});
  return events;
}

milliseconds nextPause(milliseconds asked, milliseconds pause, bool busyOrSlow) {
  if (!busyOrSlow) return asked;
  // With 2s asked, busy looks give 3s, 4.5s, 6.75s and so on up to 30s. The 250ms minimum step
  // matters for short pauses: 100ms becomes 350ms, not 150ms. One prompt look returns the pause to
  // the interval at once.
  return std::min(pause + std::max(pause / 2, milliseconds(250)), std::max(asked, milliseconds(30000)));
}

std::string clockTime(std::chrono::system_clock::time_point t) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

// The titles are views into the header's own text, which must outlive them. An empty header gives
// one empty title, not none.
std::vector<std::string_view> titlesOf(std::string_view header) {
  std::vector<std::string_view> titles;
  header = trimEnd(header, "\n");
  for (size_t at; (at = header.find('\t')) != std::string_view::npos; header.remove_prefix(at + 1))
    titles.push_back(header.substr(0, at));
  titles.push_back(header);
  return titles;
}

void addWatchOptions(cli::Command& cmd, WatchFlags& flags) {
  cmd.boolOption("watch", 'w', &flags.watch, false, "Keep looking, showing each change, until Ctrl-C");
  // The option is remembered as well as its value, so that checkWatchFlags can tell a given
  // --interval from the default of 2s.
  flags.intervalOption = &cmd.durationOption("interval", 0, &flags.interval, std::chrono::seconds(2),
                                             "With --watch, the time between looks");
  flags.timeoutOption = &cmd.durationOption(
      "timeout", 0, &flags.timeout, milliseconds(0),
      "With --watch, fail once the platform is unreadable this long; 0 is never");
}

// Needs the option pointers that addWatchOptions sets, since it follows them whenever --watch is
// absent.
Status checkWatchFlags(const RunContext& ctx, const WatchFlags& flags, std::string_view prefix) {
  auto refused = [&](std::string_view text) {
    return Error(std::string(prefix) + std::string(text)).withCode(2);
  };
  if (!flags.watch) {
    if (flags.intervalOption->changed) return refused("--interval is read only with --watch");
    if (flags.timeoutOption->changed) return refused("--timeout is read only with --watch");
    return {};
  }
  if (ctx.jq) return refused("--jq is not read with --watch; pipe its events to jq instead");
  if (flags.interval <= milliseconds(0)) return refused("--interval must be more than 0s");
  if (flags.timeout < milliseconds(0)) return refused("--timeout must not be negative");
  return {};
}

namespace {

// The looks of a watch: each one request, none outlasting the time the
// platform may stay unreadable, paced by the interval and the platform.
class Looks {
 public:
  Looks(RunContext& ctx, const WatchFlags& flags, const std::function<Look(const client::Platform&)>& look)
      : p_(ctx.platform()), budget_(p_.client.timeout), flags_(flags), look_(look), pause_(flags.interval) {}

  Look next() {
    started_ = Clock::now();
    // With a timeout of 10s and the last good look 7s ago, 3s are left, and a longer request
    // budget is cut to that. Once nothing is left, the look gets the full budget again.
    const milliseconds left = flags_.timeout - std::chrono::duration_cast<milliseconds>(started_ - lastRead_);
    p_.client.timeout = flags_.timeout > milliseconds(0) && left > milliseconds(0) ? std::min(budget_, left)
                                                                                   : budget_;
    Look seen = look_(p_);
    // A look that found no record still counts as read, since only a failure means the platform
    // was unreadable.
    if (!seen.failure.failed()) lastRead_ = Clock::now();
    // Slowness is judged against the pause in force before this look, which is then replaced.
    pause_ = nextPause(flags_.interval, pause_, seen.busy || Clock::now() - started_ > pause_);
    return seen;
  }
  // Whether the platform has been unreadable for longer than it may be.
  bool expired() const {
    // Before the first success the time counts from construction, as lastRead_ starts there.
    return flags_.timeout > milliseconds(0) && Clock::now() - lastRead_ >= flags_.timeout;
  }
  Error expiry(std::string_view prefix, Error failure) const {
    return wrap(std::string(prefix) + "unreadable for " + formatDuration(flags_.timeout) + ": ",
                std::move(failure));
  }
  // When the next look is due.
  Clock::time_point due() const { return started_ + pause_; }
  milliseconds pause() const { return pause_; }

 private:
  client::Platform p_;
  // Initialised from p_, so it must stay declared after it.
  milliseconds budget_;
  const WatchFlags& flags_;
  const std::function<Look(const client::Platform&)>& look_;
  milliseconds pause_;
  Clock::time_point started_ = Clock::now(), lastRead_ = Clock::now();
};

Status watchInPipe(RunContext& ctx, const WatchView& view, Looks& looks) {
  const bool json = ctx.options.format == text::OutputFormat::JSON;
  QuitOnSignal quit(nothingToUndo, nullptr);
  // Starts empty, so the first look reports every record as added.
  std::vector<Seen> last;
  std::string lastWarning;
  for (;;) {
    Look seen = looks.next();
    if (seen.failure.failed()) {
      if (looks.expired()) return looks.expiry(view.prefix, std::move(*seen.failure));
      Error failure = wrap(view.prefix, std::move(*seen.failure));
      std::string warning = "warning: " + failureText(failure, ctx.err.terminal()) + "; looking again";
      // A repeated failure is warned of once. A successful look clears lastWarning, so the same
      // failure later is warned of again.
      if (warning != lastWarning) {
        QuitOnSignal::Writing writing(quit);
        (void)ctx.err.write(text::toned(warning, text::Tone::yellow, ctx.err.color()) + "\n");
        lastWarning = std::move(warning);
      }
    } else {
      lastWarning.clear();
      std::string lines;
      for (const Event& e : changesBetween(last, seen.records))
        lines += json ? eventDocument(e) : watchLine(view, e);
      // Must follow the loop above, whose events point into `last` and seen.records.
      last = std::move(seen.records);
      if (!lines.empty()) {
        QuitOnSignal::Writing writing(quit);
        // A failed write of the events ends the watch, whereas a failed write of a warning is
        // ignored.
        if (Status failed = ctx.out.write(lines); failed.failed()) return failed;
      }
    }
    if (quit.asked()) return {};
    // Counted from the end of the look and its output, unlike the terminal loop, which counts from
    // the look's start.
    std::this_thread::sleep_for(looks.pause());
  }
}

// What the terminal shows of a watch: the last records seen, those that
// changed at that look marked, and how the looks go.
struct WatchState {
  std::vector<Seen> records;
  std::unordered_set<std::string> changed;  // IDs of the records changed at the last look
  std::string lastLook;                     // its time of day
  std::string failure;                      // of the look after it, if that failed
  // Tells a table not yet read from one read and found empty; only the latter shows the empty
  // text.
  bool looked = false;
};

// Rows of the table, a marked row's gutter "*", the status in its tone.
std::vector<text::Line> tableFrame(const WatchView& view, const WatchState& state, size_t room) {
  // The index of the status column, or the number of titles when there is none.
  const size_t status = [&] {
    for (size_t i = 0; i < view.titles.size(); ++i)
      if (asciiLower(view.titles[i]) == "status") return i;
    return view.titles.size();
  }();
  std::vector<text::Line> lines;
  if (view.listing) {
    for (const Seen& s : state.records) {
      std::vector<std::vector<text::Span>> rows;
      for (size_t i = 0; i < s.cells.size() && i < view.titles.size(); ++i) {
        if (s.cells[i].empty()) continue;
        text::Tone tone = i == status ? statusTone(s.cells[i]) : text::Tone::plain;
        rows.push_back({{std::string(view.titles[i]) + ":"}, {text::terminalText(s.cells[i]), tone}});
      }
      for (text::Line& l : text::laidOut(rows)) {
        l.marked = state.changed.contains(s.id);
        lines.push_back(std::move(l));
      }
    }
    if (state.records.empty() && state.looked) lines.push_back(text::Line().add("Not found."));
    return lines;
  }
  if (state.records.empty()) {
    if (state.looked) lines.push_back(text::Line().add(std::string(trimEnd(view.emptyLine, "\n"))));
    return lines;
  }
  // A row for the header; the last row left says how many more there are.
  const size_t fits = room > 1 ? room - 1 : 0;
  // In a room of 10 lines, 9 records all fit under the header. With 10 records, 8 are shown and
  // the last line says "… 2 more".
  const size_t shown = state.records.size() <= fits ? state.records.size() : (fits > 0 ? fits - 1 : 0);
  std::vector<std::vector<text::Span>> rows;
  std::vector<text::Span>& header = rows.emplace_back();
  header.push_back({" "});
  for (std::string_view title : view.titles) header.push_back({std::string(title), text::Tone::bold});
  for (size_t r = 0; r < shown; ++r) {
    const Seen& s = state.records[r];
    std::vector<text::Span>& row = rows.emplace_back();
    row.push_back({state.changed.contains(s.id) ? "*" : " "});
    for (size_t i = 0; i < s.cells.size(); ++i)
      row.push_back(
          {text::terminalText(s.cells[i]), i == status ? statusTone(s.cells[i]) : text::Tone::plain});
  }
  lines = text::laidOut(rows);
  for (size_t r = 0; r < shown; ++r) lines[r + 1].marked = state.changed.contains(state.records[r].id);
  if (shown < state.records.size())
    lines.push_back(text::Line().add("… " + std::to_string(state.records.size() - shown) + " more"));
  return lines;
}

Status watchOnTerminal(RunContext& ctx, const WatchFlags& flags, const WatchView& view, Looks& looks,
                       text::TermCaps caps) {
  text::LiveScreen screen(
      std::move(caps),
      {.out = ctx.out.fd(), .in = ::isatty(0) ? 0 : -1, .fullScreen = false, .color = ctx.out.color()});
  // Set up before enter(), so the undo is in place by the time the screen changes. Declared after
  // the screen, it is also destroyed first and never holds a dead pointer.
  QuitOnSignal quit(text::LiveScreen::undo, &screen);
  if (Status failed = screen.enter(); failed.failed()) return failed;
  WatchState state;
  size_t kept = 0;
  auto draw = [&]() -> Status {
    std::vector<text::Line> frame = tableFrame(view, state, screen.rows() - 1);
    // Taken before the padding below, so it counts only the lines with content; leave() is given
    // it later.
    kept = frame.size();
    // Pads or cuts the frame to all rows but one, which puts the status line on the last row.
    frame.resize(screen.rows() - 1);
    std::string said = "Every " + formatDuration(flags.interval);
    if (looks.pause() > flags.interval) said += " (slowed to " + formatDuration(looks.pause()) + ")";
    said += state.looked ? " · last look " + state.lastLook : " · looking";
    text::Line& status = frame.emplace_back();
    status.add(said + " · q quits", text::Tone::dim);
    if (!state.failure.empty()) status.add(" · " + state.failure, text::Tone::red);
    QuitOnSignal::Writing writing(quit);
    return screen.draw(frame, kept);
  };
  for (;;) {
    Look seen = looks.next();
    if (seen.failure.failed()) {
      if (looks.expired()) {
        // The screen is left before the error is returned, so that the caller reports it on an
        // ordinary terminal.
        screen.leave(kept);
        return looks.expiry(view.prefix, std::move(*seen.failure));
      }
      state.failure = "look at " + clockTime(std::chrono::system_clock::now()) +
                      " failed: " + failureText(*seen.failure, true) + "; looking again";
    } else {
      state.changed.clear();
      // Nothing is marked at the first look, where every record would be new, and a removed record
      // has no row to mark. Marks go by plain ID, so records sharing an ID are marked together.
      for (const Event& e : changesBetween(state.records, seen.records))
        if (e.now && state.looked) state.changed.insert(e.now->id);
      state.records = std::move(seen.records);
      state.lastLook = clockTime(std::chrono::system_clock::now());
      state.failure.clear();
      state.looked = true;
    }
    if (Status failed = draw(); failed.failed()) return failed;
    if (quit.asked()) break;
    // Keys until the next look is due.
    bool quitting = false;
    for (Clock::time_point due = looks.due(); !quitting && Clock::now() < due;) {
      // The cast drops fractions of a millisecond; without the extra one, the last 0.4ms would be
      // a wait of 0 and the loop would spin.
      text::Key key = screen.next(std::chrono::duration_cast<milliseconds>(due - Clock::now()) +
                                  milliseconds(1));
      if (key.kind == text::Key::character && (key.typed == 'q' || key.typed == 'Q')) quitting = true;
      // A new size redraws the kept state without another request, and the wait for the same due
      // time goes on.
      if (key.kind == text::Key::resized)
        if (Status failed = draw(); failed.failed()) return failed;
    }
    if (quitting || quit.asked()) break;
  }
  screen.leave(kept);
  return {};
}

}  // namespace

Status watch(RunContext& ctx, const WatchFlags& flags, const WatchView& view,
             const std::function<Look(const client::Platform&)>& look) {
  Looks looks(ctx, flags, look);
  // JSON goes to the line-by-line loop even on a terminal, as does text when the output's terminal
  // capabilities cannot be had.
  if (ctx.options.format == text::OutputFormat::Text) {
    if (Result<text::TermCaps> caps = terminalOf(ctx.out))
      return watchOnTerminal(ctx, flags, view, looks, std::move(*caps));
  }
  return watchInPipe(ctx, view, looks);
}

}  // namespace tarn::cmd
