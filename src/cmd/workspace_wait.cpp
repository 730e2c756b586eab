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

constexpr milliseconds kLongestPace{std::chrono::seconds(30)};
constexpr milliseconds kLeastGrowth{250};
// The elapsed time on the line counts up while it waits.
constexpr milliseconds kRedrawEvery{std::chrono::seconds(1)};

// Where one workspace stands: what the platform last said of it.
struct Watched {
  std::string_view id;
  std::string last = "not answered";  // its status, "not found", or that no answer came yet
  std::optional<Workspace> record;
  bool done = false;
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

// "ws-7 still provisioning, ws-8 still not found after 5m0s"
Error timedOut(const std::vector<Watched>& watched, milliseconds timeout) {
  std::string text;
  for (const Watched& w : watched) {
    if (w.done) continue;
    text += (text.empty() ? "" : ", ") + std::string(w.id) + " still " + w.last;
  }
  return Error(text + " after " + formatDuration(timeout));
}

// One look at `w`: true when the round goes on, false with `failure` set when the
// wait is over as a failure. `busy` is set when the platform asked for patience.
bool look(const client::Platform& p, const WaitGoal& goal, Watched& w, bool& busy, Status& failure) {
  client::WorkspaceLook seen = p.LookAtWorkspace(w.id);
  switch (seen.answer) {
    case Answer::record: {
      const std::string_view status = seen.workspace->Status;
      w.last = std::string(status);
      if (!goal.gone && goal.reach.has(status)) {
        w.done = true;
        w.record = seen.workspace;
      } else if (goal.failOn.has(status)) {
        failure = Error(std::string(w.id) + " reached " + w.last);
        return false;
      }
      return true;
    }
    case Answer::notFound:
      // Not there yet, while waiting for a status: a new workspace may take a moment to be listed.
      w.last = "not found";
      w.done = goal.gone;
      return true;
    case Answer::busy: busy = true; return true;
    case Answer::failed: failure = std::move(seen.failure); return false;
  }
  return true;
}

// Sleeps `pause`, redrawing the line as the seconds pass.
void pauseShowing(std::optional<text::LiveLine>& line, const std::vector<Watched>& watched,
                  Clock::time_point start, milliseconds pause) {
  const Clock::time_point until = Clock::now() + pause;
  for (Clock::time_point now = Clock::now(); now < until; now = Clock::now()) {
    if (line) line->show(lineText(watched, sinceStart(start)));
    std::this_thread::sleep_until(std::min(until, now + kRedrawEvery));
  }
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

void PollPace::answered(bool busyOrSlow) {
  if (!busyOrSlow) {
    next_ = asked_;
    return;
  }
  const milliseconds grown = next_ + std::max(next_ / 2, kLeastGrowth);
  next_ = std::min(grown, std::max(asked_, kLongestPace));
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
  const Clock::time_point start = Clock::now();
  PollPace pace(goal.interval);
  for (;;) {
    const Clock::time_point roundStart = Clock::now();
    bool busy = false;
    Status failure;
    for (Watched& w : watched) {
      if (w.done) continue;
      // No look outlasts the wait: a platform that holds a request open ends
      // the wait when its time is up, not when the request's own budget is.
      // The time left only shortens a look; with none left (--timeout 0s),
      // the one look it promises has the request's whole budget.
      const milliseconds left = goal.timeout - sinceStart(start);
      p.client.timeout = left > milliseconds(0) ? std::min(requestBudget, left) : requestBudget;
      if (!look(p, goal, w, busy, failure)) {
        if (line) line->erase();
        if (left > milliseconds(0) && sinceStart(start) >= goal.timeout)
          return timedOut(watched, goal.timeout);
        return std::move(*failure);
      }
    }
    if (std::all_of(watched.begin(), watched.end(), [](const Watched& w) { return w.done; })) break;
    const milliseconds elapsed = sinceStart(start);
    if (elapsed >= goal.timeout) {
      if (line) line->erase();
      return timedOut(watched, goal.timeout);
    }
    pace.answered(busy || Clock::now() - roundStart > pace.next());
    pauseShowing(line, watched, start, std::min(pace.next(), goal.timeout - elapsed));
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

Status waitAfter(RunContext& ctx, std::string_view prefix, std::string_view id, bool gone,
                 const WaitOption& option) {
  if (!option.wait) return {};
  WaitGoal goal{statusList("running"), gone, statusList("failed"), option.timeout};
  Result<std::vector<Workspace>> records = waitForWorkspaces(ctx, {std::string(id)}, goal);
  if (!records) return wrap(prefix, std::move(records).error());
  // The command's own output told the record; the JSON form stays one document.
  return printAnswer(
      ctx, []() -> Status { return {}; },
      [&]() -> Status {
        say(ctx, arrivedLine(ctx, id, gone ? nullptr : &records->front()));
        return {};
      });
}

void declareWorkspaceWait(cli::Command& cmd, Nodes& nodes, RunContext& ctx) {
  WaitFlags& flags = nodes.value<WaitFlags>();
  cmd.use = "wait <workspace-id>...";
  cmd.shortText = "Wait until workspaces reach a status, or are gone";
  cmd.longText =
      "Wait until each workspace has one of the statuses of --status.\n"
      "With --gone, wait until the platform no longer knows them.\n"
      "All are looked at every --interval, less often while the platform is busy or slow.\n"
      "A workspace the platform does not know yet is waited for.\n"
      "\n"
      "Exits 0 once all got there, 130 on Ctrl-C.\n"
      "Exits 1 when --timeout passes, a workspace reaches a status of --fail-on, or a look fails.\n"
      "\n"
      "Examples:\n"
      "  id=$(tarn workspace create --name docs -o json --jq .id)\n"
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
                     "Time between looks; longer while the platform is busy or slow");
  addJQOption(cmd, nodes, ctx);
  cmd.completeArgs = completeEvery(ctx, ArgKind::workspaceID);
}

}  // namespace tarn::cmd
