#include "cmd/workspace_wait.h"

#include <algorithm>
#include <optional>
#include <thread>

#include "client/encode.h"
#include "cmd/common.h"
#include "cmd/complete_args.h"
#include "cmd/look.h"
#include "text/live_line.h"
#include "text/quote.h"
#include "text/terminal.h"
#include "util/duration.h"

namespace tarn::cmd {

namespace {

using client::Workspace;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using Answer = client::WorkspaceLook::Answer;

constexpr milliseconds kFirstPace{250};
constexpr milliseconds kLongestPace{std::chrono::seconds(30)};
constexpr milliseconds kLeastGrowth{250};
// The elapsed time on the line counts up while it waits.
constexpr milliseconds kRedrawEvery{std::chrono::seconds(1)};
// How long after a restart a workspace never seen leaving `running` is taken
// to have restarted between two looks. A platform whose restart takes effect
// later than this is not told apart from one that restarted at once.
constexpr milliseconds kRestartGrace{std::chrono::seconds(3)};
// The workspaces a time-out names; the rest are counted.
constexpr size_t kNamedAtMost = 3;

// Where one workspace stands: what the platform last said of it.
struct Watched {
  std::string_view id;
  std::string last = "not answered";  // its status, "not found", why the platform was busy, or no answer yet
  std::optional<Workspace> record;
  bool done = false;
  bool answered = false;  // the platform answered with its record or a 404
  bool left = false;      // seen out of the statuses awaited, or not found
};

// What a round of looks learnt of the platform.
struct Round {
  bool busy = false;
  milliseconds retryAfter{0};  // the longest wait a busy answer asked for
};

milliseconds sinceStart(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// "waiting for ws-7: provisioning, ws-8: not found, 12s"
std::string lineText(const std::vector<Watched>& watched, milliseconds elapsed) {
  std::string line = "waiting for ";
  for (const Watched& w : watched) {
    if (w.done) continue;
    line += text::terminalText(w.id) + ": " + text::terminalText(w.last) + ", ";
  }
  return line + formatDuration(std::chrono::duration_cast<std::chrono::seconds>(elapsed));
}

// "waiting for running", "waiting for one of running, ready", "waiting until gone"
std::string awaitedText(const WaitGoal& goal) {
  if (goal.gone) return "waiting until gone";
  return "waiting for " + std::string(goal.reach.items.size() == 1 ? "" : "one of ") + goal.reach.joined();
}

// "ws-7 still provisioning, ws-8 still not found after 5m0s, waiting for
// running"; past the first few, how many more.
Error timedOut(const std::vector<Watched>& watched, const WaitGoal& goal) {
  std::string text;
  size_t named = 0, more = 0;
  for (const Watched& w : watched) {
    if (w.done) continue;
    if (named == kNamedAtMost) {
      ++more;
      continue;
    }
    text += (text.empty() ? "" : ", ") + std::string(w.id) + " still " + w.last;
    ++named;
  }
  if (more > 0) text += " and " + std::to_string(more) + " more";
  return Error(text + " after " + formatDuration(goal.timeout) + ", " + awaitedText(goal));
}

// One look at `w`, begun at `begun`: the failure that ends the wait, if it is
// over as one. `platformKnown` is set once the platform has shown itself.
Status look(const client::Platform& p, const WaitGoal& goal, Watched& w, Clock::time_point begun,
            Round& round, bool& platformKnown) {
  client::WorkspaceLook seen = p.LookAtWorkspace(w.id);
  switch (seen.answer) {
    case Answer::record: {
      const Workspace& ws = *seen.workspace;
      // What answered is not the workspace asked about (a proxy, a wrong path).
      if (ws.ID != w.id)
        return Error(std::string(w.id) + ": the platform answered with " +
                     (ws.ID.empty() ? "a record without an ID" : "the record of " + text::quote(ws.ID)));
      platformKnown = true;
      w.answered = true;
      const std::string_view status = ws.Status;
      w.last = std::string(status);
      if (!goal.gone && goal.reach.has(status)) {
        const milliseconds grace = std::min(kRestartGrace, goal.timeout / 2);
        if (goal.restartedAt && !w.left && begun - *goal.restartedAt < grace) {
          w.last += " (not seen restarting yet)";
          return {};
        }
        w.done = true;
        w.record = ws;
        return {};
      }
      w.left = true;
      if (goal.failOn.has(status)) return Error(std::string(w.id) + " reached " + w.last);
      return {};
    }
    case Answer::notFound:
      if (goal.gone) {
        if (!platformKnown) {
          if (Status unsure = confirmNotFound(p, w.id); unsure.failed()) return unsure;
          platformKnown = true;
        }
        w.done = true;
        return {};
      }
      if (goal.unknownFails && !w.answered) return Error(std::string(w.id) + " not found");
      w.answered = true;
      w.left = true;
      w.last = "not found";
      return {};
    case Answer::busy:
      round.busy = true;
      if (seen.retryAfter) round.retryAfter = std::max(round.retryAfter, *seen.retryAfter);
      w.last = "busy: " + seen.busyReason;
      return {};
    case Answer::null:
    case Answer::failed: return std::move(seen.failure);
  }
  return {};
}

// Shows where the round left things, then sleeps `pause` (none when the round
// took its time already), redrawing the line as the seconds pass.
void pauseShowing(std::optional<text::LiveLine>& line, const std::vector<Watched>& watched,
                  Clock::time_point start, milliseconds pause) {
  const Clock::time_point until = Clock::now() + pause;
  Clock::time_point now = Clock::now();
  do {
    if (line) line->show(lineText(watched, sinceStart(start)));
    std::this_thread::sleep_until(std::min(until, now + kRedrawEvery));
    now = Clock::now();
  } while (now < until);
}

struct WaitFlags {
  std::string status;
  bool gone = false;
  std::string failOn;
  milliseconds timeout{};
  milliseconds interval{};
  const cli::Option* statusOption = nullptr;
};

// `Workspace "ws-7" is running.`
std::string arrivedLine(const RunContext& ctx, std::string_view id, const Workspace* record) {
  return "Workspace " + text::quote(id) + " is " + (record != nullptr ? shown(ctx, record->Status) : "gone") +
         ".\n";
}

Status runWorkspaceWait(RunContext& ctx, const WaitFlags& flags, const cli::Args& ids) {
  auto refused = [](std::string text) { return Error("workspace wait: " + std::move(text)).withCode(2); };
  WaitGoal goal{statusList(flags.status), flags.gone, statusList(flags.failOn), flags.timeout,
                flags.interval};
  if (flags.gone && flags.statusOption->changed) return refused("--status and --gone exclude each other");
  if (!flags.gone && goal.reach.items.empty()) return refused("--status names no status");

  Result<std::vector<Workspace>> records = waitForWorkspaces(ctx, ids, goal);
  if (!records) return wrap("workspace wait: ", std::move(records).error());
  return printAnswer(
      ctx,
      [&] {
        return printDocument(ctx, [&](auto& w) {
          w.beginArray();
          for (const Workspace& ws : *records) client::encode(w, ws);
          w.endArray();
        });
      },
      [&]() -> Status {
        auto record = records->begin();
        for (const std::string& id : ids) say(ctx, arrivedLine(ctx, id, flags.gone ? nullptr : &*record++));
        return {};
      });
}

}  // namespace

PollPace::PollPace(milliseconds asked) : asked_(asked), next_(std::min(asked, kFirstPace)) {}

void PollPace::answered(bool busyOrSlow) {
  if (busyOrSlow) {
    const milliseconds grown = next_ + std::max(next_ / 2, kLeastGrowth);
    next_ = std::min(grown, std::max(asked_, kLongestPace));
    return;
  }
  next_ = std::min(asked_, next_ + std::max(next_ / 2, milliseconds(1)));
}

Status confirmNotFound(const client::Platform& p, std::string_view id) {
  Result<client::PlatformHealth> health = p.Health();
  if (health) return {};
  return wrap(std::string(id) + " not found, but the base URL does not answer as the platform either: ",
              std::move(health).error());
}

Result<std::vector<Workspace>> waitForWorkspaces(RunContext& ctx, const std::vector<std::string>& ids,
                                                 const WaitGoal& goal) {
  client::Platform p = ctx.platform();
  const milliseconds requestBudget = p.client.timeout;
  std::vector<Watched> watched;
  for (const std::string& id : ids) watched.emplace_back().id = id;
  std::optional<text::LiveLine> line;
  // With --verbose the trace lines tell how it goes, and a line redrawn in place
  // would only be torn by them.
  if (redrawsOn(ctx.err) && !ctx.options.verbose) line.emplace(ctx.err);
  auto ended = [&](Error e) {
    if (line) line->erase();
    return e;
  };
  bool platformKnown = goal.platformAnswered;
  const Clock::time_point start = Clock::now();
  PollPace pace(goal.interval);
  for (bool first = true;; first = false) {
    const Clock::time_point roundStart = Clock::now();
    Round round;
    for (Watched& w : watched) {
      if (w.done) continue;
      // No look outlasts the wait: a platform that holds a request open ends
      // the wait when its time is up, not when the request's own budget is.
      // The time left only shortens a look; with none left at the start
      // (--timeout 0s), the one look it promises has the request's whole budget.
      const milliseconds left = goal.timeout - sinceStart(start);
      if (left <= milliseconds(0) && !first) return ended(timedOut(watched, goal));
      p.client.timeout = left > milliseconds(0) ? std::min(requestBudget, left) : requestBudget;
      if (Status failure = look(p, goal, w, Clock::now(), round, platformKnown); failure.failed()) {
        if (left > milliseconds(0) && sinceStart(start) >= goal.timeout)
          return ended(timedOut(watched, goal));
        return ended(std::move(*failure));
      }
    }
    if (std::all_of(watched.begin(), watched.end(), [](const Watched& w) { return w.done; })) break;
    const milliseconds elapsed = sinceStart(start);
    if (elapsed >= goal.timeout) return ended(timedOut(watched, goal));
    const milliseconds roundTook = std::chrono::duration_cast<milliseconds>(Clock::now() - roundStart);
    pace.answered(round.busy || roundTook > pace.next());
    // The pace counts from the start of the round, a Retry-After from its
    // answer; neither beyond the time left, after which the wait is over.
    const milliseconds pause = std::max(pace.next() - roundTook, round.retryAfter);
    pauseShowing(line, watched, start, std::min(pause, goal.timeout - elapsed));
    if (sinceStart(start) >= goal.timeout) return ended(timedOut(watched, goal));
  }
  if (line) line->erase();
  std::vector<Workspace> records;
  for (Watched& w : watched) {
    if (w.record) records.push_back(*w.record);
  }
  return records;
}

void addWaitOption(cli::Command& cmd, WaitOption& option, std::string_view until) {
  cmd.boolOption("wait", 0, &option.wait, false, "Wait until the workspace is " + std::string(until));
  option.timeoutOption = &cmd.durationOption("timeout", 0, &option.timeout, std::chrono::minutes(5),
                                             "With --wait, give up after this long");
}

Status checkWaitOption(const WaitOption& option, std::string_view prefix) {
  if (option.wait || !option.timeoutOption->changed) return {};
  return Error(std::string(prefix) + "--timeout is read only with --wait").withCode(2);
}

Status answerChange(RunContext& ctx, const Change& change, const WaitOption& option,
                    const std::function<Status(const Workspace* waited)>& document) {
  if (!change.json) say(ctx, change.line);
  if (!option.wait) return change.json ? document(nullptr) : Status();
  const bool gone = change.awaited == Awaited::gone;
  WaitGoal goal{statusList("running"), gone, statusList("failed"), option.timeout};
  // A workspace just made may not be listed yet; one restarted or deleted was there.
  goal.unknownFails = change.awaited != Awaited::running;
  goal.platformAnswered = true;
  if (change.awaited == Awaited::restarted) goal.restartedAt = Clock::now();
  Result<std::vector<Workspace>> records = waitForWorkspaces(ctx, {std::string(change.id)}, goal);
  if (!records) return wrap(change.prefix, std::move(records).error());
  const Workspace* waited = gone ? nullptr : &records->front();
  if (change.json) return document(waited);
  say(ctx, arrivedLine(ctx, change.id, waited));
  return {};
}

void declareWorkspaceWait(cli::Command& cmd, Nodes& nodes, RunContext& ctx) {
  WaitFlags& flags = nodes.value<WaitFlags>();
  cmd.use = "wait <workspace-id>...";
  cmd.shortText = "Wait until workspaces reach a status, or are gone";
  cmd.longText =
      "Wait until each workspace has one of the statuses of --status.\n"
      "With --gone, wait until the platform no longer knows them.\n"
      "The first looks come quickly, then further apart, up to one every --interval;\n"
      "less often while the platform is busy, and never sooner than it asks.\n"
      "A platform that is busy, unreachable through its gateway or cut off mid-answer\n"
      "is asked again until --timeout.\n"
      "\n"
      "Exits 0 once all got there, 130 on Ctrl-C.\n"
      "Exits 1 when --timeout passes, a workspace reaches a status of --fail-on,\n"
      "a workspace the platform does not know is waited for a status, or a look fails.\n"
      "\n"
      "Examples:\n"
      "  id=$(tarn workspace create --name docs --jq .id)\n"
      "  tarn workspace wait \"$id\" --timeout 10m || exit 1\n"
      "  tarn workspace wait ws-1 ws-2 --status running,idle --interval 5s\n"
      "  tarn workspace restart ws-7 --wait --timeout 2m";
  cmd.args = cli::minimumArgs(1);
  cmd.action = [&ctx, &flags](cli::Command&, const cli::Args& ids) {
    return runWorkspaceWait(ctx, flags, ids);
  };
  flags.statusOption = &cmd.textOption(
      "status", 0, &flags.status, "running",
      "Statuses to wait for, comma-separated, exactly as the platform writes them");
  cmd.boolOption("gone", 0, &flags.gone, false, "Wait until the platform no longer knows the workspaces");
  cmd.textOption("fail-on", 0, &flags.failOn, "failed",
                 "Statuses that end the wait as a failure, comma-separated");
  cmd.durationOption("timeout", 0, &flags.timeout, std::chrono::minutes(5), "Give up after this long");
  cmd.durationOption("interval", 0, &flags.interval, std::chrono::seconds(2),
                     "Longest time between looks; longer while the platform is busy or slow");
  addJQOption(cmd, nodes, ctx);
  cmd.completeArgs = completeEvery(ctx, ArgKind::workspaceID);
}

}  // namespace tarn::cmd
