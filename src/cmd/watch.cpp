#include "cmd/watch.h"

#include <ctime>
#include <thread>
#include <unordered_map>

#include "text/quote.h"
#include "text/style.h"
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
  std::string title(i < view.titles.size() ? view.titles[i] : std::string_view("?"));
  if (!view.listing) title = asciiLower(title);
  return title;
}

// `added ws-1: name "alpha", status "running"`, `changed ws-1: status
// "provisioning" → "running"`, `removed ws-1`: the cells after the ID, those
// that changed for a change.
std::string textLine(const WatchView& view, const Event& e) {
  std::string line = std::string(changeName(e.change)) + " " + text::quote(e.now ? e.now->id : e.before->id);
  if (e.change == Happened::removed) return line + "\n";
  std::string said;
  const std::vector<std::string>& now = e.now->cells;
  for (size_t i = 0; i < now.size(); ++i) {
    if (i == 0) continue;  // the ID, said first
    const std::string* was = e.before && i < e.before->cells.size() ? &e.before->cells[i] : nullptr;
    if (e.change == Happened::changed && was && *was == now[i]) continue;
    if (e.change == Happened::added && now[i].empty()) continue;
    said += (said.empty() ? "" : ", ") + titleOf(view, i) + " ";
    if (e.change == Happened::changed) said += text::quote(was ? *was : "") + " → ";
    said += text::quote(now[i]);
  }
  return said.empty() ? line + "\n" : line + ": " + said + "\n";
}

// {"type":"changed","record":{…}}
std::string eventDocument(const Event& e) {
  const Seen& record = e.now ? *e.now : *e.before;
  return R"({"type":")" + std::string(changeName(e.change)) + R"(","record":)" + record.json + "}\n";
}

void nothingToUndo(const void*) {}

// The pause before the next look: the interval asked, half as long again
// after each look the platform was busy for or slower to answer than the
// pause, up to 30 seconds (or the interval, when longer).
milliseconds nextPause(milliseconds asked, milliseconds pause, bool busyOrSlow) {
  if (!busyOrSlow) return asked;
  return std::min(pause + std::max(pause / 2, milliseconds(250)), std::max(asked, milliseconds(30000)));
}

}  // namespace

std::vector<Event> changesBetween(const std::vector<Seen>& before, const std::vector<Seen>& now) {
  std::vector<std::string> beforeKeys = keysOf(before), nowKeys = keysOf(now);
  std::unordered_map<std::string_view, size_t> beforeAt;
  beforeAt.reserve(before.size());
  for (size_t i = 0; i < before.size(); ++i) beforeAt.emplace(beforeKeys[i], i);
  std::vector<bool> stays(before.size());
  std::vector<Event> events;
  for (size_t i = 0; i < now.size(); ++i) {
    auto was = beforeAt.find(nowKeys[i]);
    if (was == beforeAt.end()) {
      events.push_back({Happened::added, &now[i], nullptr});
      continue;
    }
    stays[was->second] = true;
    if (!(before[was->second] == now[i]))
      events.push_back({Happened::changed, &now[i], &before[was->second]});
  }
  for (size_t i = 0; i < before.size(); ++i)
    if (!stays[i]) events.push_back({Happened::removed, nullptr, &before[i]});
  return events;
}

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
  flags.intervalOption = &cmd.durationOption("interval", 0, &flags.interval, std::chrono::seconds(2),
                                             "With --watch, the time between looks");
  flags.timeoutOption = &cmd.durationOption(
      "timeout", 0, &flags.timeout, milliseconds(0),
      "With --watch, fail once the platform is unreadable this long; 0 is never");
}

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

Status watch(RunContext& ctx, const WatchFlags& flags, const WatchView& view,
             const std::function<Look(const client::Platform&)>& look) {
  client::Platform p = ctx.platform();
  const milliseconds requestBudget = p.client.timeout;
  const bool json = ctx.options.format == text::OutputFormat::JSON;
  QuitOnSignal quit(nothingToUndo, nullptr);
  std::vector<Seen> last;
  Clock::time_point lastRead = Clock::now();
  std::string lastWarning;
  milliseconds pause = flags.interval;
  for (;;) {
    const Clock::time_point started = Clock::now();
    // No look outlasts the time the platform may stay unreadable.
    const milliseconds left = flags.timeout - std::chrono::duration_cast<milliseconds>(started - lastRead);
    p.client.timeout = flags.timeout > milliseconds(0) && left > milliseconds(0)
                           ? std::min(requestBudget, left)
                           : requestBudget;
    Look seen = look(p);
    if (seen.failure.failed()) {
      if (flags.timeout > milliseconds(0) && Clock::now() - lastRead >= flags.timeout)
        return wrap(std::string(view.prefix) + "unreadable for " + formatDuration(flags.timeout) + ": ",
                    std::move(*seen.failure));
      Error failure = wrap(view.prefix, std::move(*seen.failure));
      std::string warning = "warning: " + failureText(failure, ctx.err.terminal()) + "; looking again";
      if (warning != lastWarning) {
        QuitOnSignal::Writing writing(quit);
        (void)ctx.err.write(text::toned(warning, text::Tone::yellow, ctx.err.color()) + "\n");
        lastWarning = std::move(warning);
      }
    } else {
      lastRead = Clock::now();
      lastWarning.clear();
      std::string lines;
      for (const Event& e : changesBetween(last, seen.records))
        lines += json ? eventDocument(e) : textLine(view, e);
      last = std::move(seen.records);
      if (!lines.empty()) {
        QuitOnSignal::Writing writing(quit);
        if (Status failed = ctx.out.write(lines); failed.failed()) return failed;
      }
    }
    if (quit.asked()) return {};
    pause = nextPause(flags.interval, pause, seen.busy || Clock::now() - started > pause);
    std::this_thread::sleep_for(pause);
  }
}

}  // namespace tarn::cmd
