#pragma once
// Waiting for workspaces to reach a status or to go: `workspace wait`, and the
// --wait of `workspace create`, `restart` and `delete`.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "client/records.h"
#include "cmd/context.h"
#include "cmd/status_list.h"

namespace tarn::cmd {

struct WaitGoal {
  StatusList reach;   // statuses that end the wait; unused when `gone`
  bool gone = false;  // wait until the platform no longer knows the workspace
  StatusList failOn;  // statuses that end it as a failure
  std::chrono::milliseconds timeout{std::chrono::minutes(5)};
  std::chrono::milliseconds interval{std::chrono::seconds(2)};
  // A 404 as a workspace's first answer ends the wait at once: the ID names
  // nothing that could get there. Off for a workspace just created, which the
  // platform may take a moment to list.
  bool unknownFails = true;
  // The platform answered this run already (the command's own request), so a
  // 404 is its own; else a wait for `gone` makes sure of that first.
  bool platformAnswered = false;
  // When a restart was answered: a status of `reach` counts only once the
  // workspace was seen leaving it, or once a grace period has passed since.
  std::optional<std::chrono::steady_clock::time_point> restartedAt = {};
};

// How long after the start of a round of looks the next one starts: short
// looks first (a quarter second, or the interval when shorter), each pause
// half as long again as the one before, up to the interval asked. More each
// time the platform was busy or slower to answer than the pace, up to 30
// seconds (or the asked interval, when longer); back to the interval after an
// answer that was neither.
class PollPace {
 public:
  explicit PollPace(std::chrono::milliseconds asked);
  std::chrono::milliseconds next() const { return next_; }
  void answered(bool busyOrSlow);

 private:
  std::chrono::milliseconds asked_, next_;
};

// Looks at each of `ids` until every one has reached `goal`, all of them in each
// round; on a terminal a line on standard error tells what it is waiting for.
// The final records, in the order of `ids` (none for a workspace that is gone),
// or the failure without a command prefix: "ws-7 still provisioning after 5m0s,
// waiting for running", "ws-7 reached failed", "ws-7 not found", or the failed
// read. A busy platform (see client::WorkspaceLook) is asked again, no sooner
// than its Retry-After, until the time is up.
Result<std::vector<client::Workspace>> waitForWorkspaces(RunContext& ctx, const std::vector<std::string>& ids,
                                                         const WaitGoal& goal);

// Nothing when the platform at `p` answers its health endpoint, so that its
// 404 for `id` means what it says; else the failure that says it does not.
Status confirmNotFound(const client::Platform& p, std::string_view id);

// --wait and its --timeout, for a command that changes one workspace.
struct WaitOption {
  bool wait = false;
  std::chrono::milliseconds timeout{};
  const cli::Option* timeoutOption = nullptr;
};
void addWaitOption(cli::Command& cmd, WaitOption& option, std::string_view until);

// Refuses --timeout without --wait (exit 2); failures begin with `prefix`.
Status checkWaitOption(const WaitOption& option, std::string_view prefix);

// What a command that changed a workspace waits for with --wait.
enum class Awaited { running, restarted, gone };

// The answer of a command that changed workspace `id`. In the text form its
// own `line` is written at once; with --wait the wait follows, then the wait's
// line. In the JSON form (`json`) nothing is written until the wait, if any,
// has succeeded; then `document` with the record the wait ended with (null
// without a wait, or once gone). The wait's failures begin with `prefix`.
struct Change {
  std::string_view prefix;
  std::string_view id;
  bool json = false;
  std::string line;
  Awaited awaited = Awaited::running;
};
Status answerChange(RunContext& ctx, const Change& change, const WaitOption& option,
                    const std::function<Status(const client::Workspace* waited)>& document);

// Declares `workspace wait` on `cmd`.
void declareWorkspaceWait(cli::Command& cmd, Nodes& nodes, RunContext& ctx);

}  // namespace tarn::cmd
