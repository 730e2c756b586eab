#pragma once
// Waiting for workspaces to reach a status or to go: `workspace wait`, and the
// --wait of `workspace create`, `restart` and `delete`.

#include <chrono>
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
};

// How long to wait before the next look: the interval asked, and more each time
// the platform was busy (429, 503) or slower to answer than the interval, up to
// 30 seconds (or the asked interval, when longer); back to the asked interval
// after an answer that was neither.
class PollPace {
 public:
  explicit PollPace(std::chrono::milliseconds asked) : asked_(asked), next_(asked) {}
  std::chrono::milliseconds next() const { return next_; }
  void answered(bool busyOrSlow);

 private:
  std::chrono::milliseconds asked_, next_;
};

// Looks at each of `ids` until every one has reached `goal`, all of them in each
// round; on a terminal a line on standard error tells what it is waiting for.
// The final records, in the order of `ids` (none for a workspace that is gone),
// or the failure without a command prefix: "ws-7 still provisioning after 5m0s",
// "ws-7 reached failed", or the failed read.
Result<std::vector<client::Workspace>> waitForWorkspaces(RunContext& ctx, const std::vector<std::string>& ids,
                                                         const WaitGoal& goal);

// --wait and its --timeout, for a command that changes one workspace.
struct WaitOption {
  bool wait = false;
  std::chrono::milliseconds timeout{};
  const cli::Option* timeoutOption = nullptr;
};
void addWaitOption(cli::Command& cmd, WaitOption& option, std::string_view until);

// After the command's own output: refuses --timeout without --wait (exit 2),
// then, with --wait, waits for `id` to be running, or gone, and says so in the
// text form. Failures begin with `prefix`.
Status checkWaitOption(const WaitOption& option, std::string_view prefix);
Status waitAfter(RunContext& ctx, std::string_view prefix, std::string_view id, bool gone,
                 const WaitOption& option);

// Declares `workspace wait` on `cmd`.
void declareWorkspaceWait(cli::Command& cmd, Nodes& nodes, RunContext& ctx);

}  // namespace tarn::cmd
