/*
 * Holds the records in memory and brings them up to date only when asked; no thread or timer runs
 * here. An operation on the records starts with settled(), which takes the lock, makes the churn's
 * changes and the scheduled ones that are due, and hands the lock over. Requests that change a
 * workspace leave its later statuses in pending_, where a following call finds them. The private
 * helpers expect the lock to be held already, and since the mutex is not recursive they must not
 * call settled() themselves.
 */
#include "state.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace demo {

namespace {

// The wall clock's time, `ago` before now.
std::string wallClockText(std::chrono::steady_clock::duration ago = {}) {
  std::time_t t = std::chrono::system_clock::to_time_t(
      std::chrono::system_clock::now() -
      std::chrono::duration_cast<std::chrono::system_clock::duration>(ago));
  std::tm utc{};
  gmtime_r(&t, &utc);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buf;
}

}  // namespace

// Members are initialized in the order the header declares them, so the counts read the filled
// vectors, not the moved-from seed, and clock_ exists before started_ calls it.
State::State(Seed seed, Timeline timeline, Clock clock)
    : timeline_(timeline),
      clock_(std::move(clock)),
      strings_(std::move(seed.strings)),
      workspaces_(std::move(seed.workspaces)),
      agents_(std::move(seed.agents)),
      delegations_(std::move(seed.delegations)),
      created_(static_cast<int>(workspaces_.size())),
      delegated_(static_cast<int>(delegations_.size())),
      started_(clock_()) {}

// The pointer leads into workspaces_: it holds only under the lock and until a workspace is added
// or erased.
Workspace* State::find(std::string_view id) {
  auto it = std::find_if(workspaces_.begin(), workspaces_.end(),
                         [&](const Workspace& w) { return w.ID == id; });
  return it == workspaces_.end() ? nullptr : &*it;
}

std::unique_lock<std::mutex> State::settled() {
  std::unique_lock lock(mu_);
  const TimePoint now = clock_();
  churnUntil(now);
  // In the order of their times: a change may bring another, due already.
  for (;;) {
    auto due = std::min_element(pending_.begin(), pending_.end(),
                                [](const Change& a, const Change& b) { return a.at < b.at; });
    if (due == pending_.end() || due->at > now) break;
    // Taken out before it is applied, because the emplace_back below may move the elements and
    // leave `due` dangling.
    Change c = std::move(*due);
    pending_.erase(due);
    if (c.status.empty()) {
      erase(c.id);
    } else if (Workspace* w = find(c.id)) {
      w->Status = c.status;
      ++version_;
      // Counted from the time the change was due, not from now, so a follow-up that is also
      // overdue is made by this same loop.
      if (!c.then.empty()) pending_.emplace_back(c.id, c.at + c.thenAfter, c.then);
    }
  }
  return lock;
}

// At most one change per workspace waits, so two calls in a row for one id keep only the second. A
// sequence of two steps has to travel in one Change, through thenAfter and then.
void State::schedule(Change change) {
  // A later change replaces one still to come: a restart ends a provisioning.
  std::erase_if(pending_, [&](const Change& c) { return c.id == change.id; });
  pending_.push_back(std::move(change));
}

// `id` must not view a string in churnMade_, which is edited last; settled() passes the string of
// a Change it has already taken out. Delegations that others sent to this workspace stay.
void State::erase(std::string_view id) {
  std::erase_if(workspaces_, [&](const Workspace& w) { return w.ID == id; });
  ++version_;
  std::erase_if(agents_, [&](const Agent& a) { return a.WorkspaceID == id; });
  std::erase_if(delegations_, [&](const Delegation& d) { return d.SourceID == id; });
  std::erase(churnMade_, id);
}

void State::churnUntil(TimePoint now) {
  if (timeline_.churn <= std::chrono::milliseconds(0)) return;
  // A platform nobody looked at for a long time makes only its latest changes.
  constexpr int64_t kMostAtOnce = 1000;
  // Whole periods since the start: with a churn of 500 ms, 1.7 s after the start gives 3.
  const int64_t due = (now - started_) / timeline_.churn;
  // With a churn of 100 ms and an hour without calls, due is 36000: churned_ jumps to 35000 and
  // the last 1000 changes are made.
  churned_ = std::max(churned_, due - kMostAtOnce);
  while (churned_ < due) {
    ++churned_;
    churnOnce(started_ + churned_ * timeline_.churn);
  }
}

void State::churnOnce(TimePoint at) {
  // `n` must be at least 1, since n - 1 would wrap around for 0; the branches below rule out empty
  // lists before they draw.
  auto draw = [this](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(churnDraws_); };
  const size_t kind = draw(10);
  if (kind == 9 && !churnMade_.empty()) {  // a workspace it brought goes
    const std::string id = churnMade_[draw(churnMade_.size())];
    Workspace* w = find(id);
    if (w == nullptr || w->Status == "deleting") return;
    w->Status = "deleting";
    ++version_;
    schedule({id, at + timeline_.deleting, ""});
    return;
  }
  if (kind >= 8 || workspaces_.empty()) {  // a workspace comes
    CreateWorkspaceRequest req;
    req.Name = numbered("job-%04d", static_cast<int>(churned_));
    req.Role = "engineer";
    churnMade_.emplace_back(add(req, at).ID);
    return;
  }
  if (kind == 7 && !agents_.empty()) {  // an agent starts or ends a task
    Agent& a = agents_[draw(agents_.size())];
    a.Status = a.Status == "idle" ? "busy" : "idle";
    ++version_;
    return;
  }
  // A workspace changes: a running one restarts, stops or fails, another runs again.
  Workspace& w = workspaces_[draw(workspaces_.size())];
  // A status set now would be overwritten when the waiting change comes due, so this turn passes
  // without a change.
  if (std::any_of(pending_.begin(), pending_.end(), [&](const Change& c) { return c.id == w.ID; })) return;
  const std::string id(w.ID);
  // For a running workspace, draws 0 to 2 restart it, 3 and 4 stop it, and higher ones fail it.
  // Nothing is scheduled after a stop or failure, so that status lasts until another change or
  // request.
  if (w.Status == "running" && kind >= 3) {
    w.Status = kind < 5 ? "stopped" : "failed";
  } else {
    w.Status = "restarting";
    schedule({id, at + timeline_.restarting, "running"});
  }
  ++version_;
}

// `read` runs with the lock held: it must not call back into the state, nor keep the reference
// after it returns.
void State::readWorkspaces(const std::function<void(const std::vector<Workspace>&, uint64_t)>& read) {
  auto lock = settled();
  read(workspaces_, version_);
}

std::optional<Workspace> State::workspace(const std::string& id) {
  auto lock = settled();
  if (Workspace* w = find(id)) return *w;
  return std::nullopt;
}

Workspace& State::add(const CreateWorkspaceRequest& req, TimePoint at) {
  int n = ++created_;
  // Counting goes on from the number of seeded workspaces: after 12 of them the first id tried is
  // ws-0013, and ids already taken are passed over.
  std::string id = numbered("ws-%04d", n);
  while (find(id)) id = numbered("ws-%04d", ++created_);
  Workspace w;
  w.ID = strings_.keep(std::move(id));
  w.Name = strings_.keep(req.Name);
  w.Status = "provisioning";
  w.Role = strings_.keep(req.Role);
  w.ParentID = strings_.keep(req.ParentID);
  w.Runtime = req.Runtime.empty() ? "claude-code" : strings_.keep(req.Runtime);
  w.WorkspaceDir = strings_.keep(req.WorkspaceDir.empty() ? "/srv/tarnelle/workspaces/" + req.Name
                                                          : req.WorkspaceDir);
  // `at` is on the steady clock, which has no date, so its age is taken off the wall clock: a
  // churn workspace made up 40 s late shows a time 40 s back.
  w.CreatedAt = strings_.keep(wallClockText(clock_() - at));
  w.Tier = req.Tier == 0 ? 1 : req.Tier;
  // New workspaces line up below the seeded canvas.
  w.Canvas = tarn::client::Canvas{160.0 * (n % 6), 440.0 + 120.0 * (n / 6)};
  workspaces_.push_back(w);
  ++version_;
  // With failEvery at 3, the third and sixth fail, those of the churn counted too. The first test
  // also keeps the remainder from dividing by zero.
  bool fails = timeline_.failEvery > 0 && ++createdHere_ % timeline_.failEvery == 0;
  schedule({std::string(w.ID), at + timeline_.provisioning, fails ? "failed" : "running"});
  return workspaces_.back();
}

Outcome State::create(const CreateWorkspaceRequest& req, Workspace& created) {
  if (req.Name.empty()) return Outcome::Invalid;
  auto lock = settled();
  created = add(req, clock_());
  return Outcome::Done;
}

Outcome State::remove(const std::string& id) {
  auto lock = settled();
  Workspace* w = find(id);
  if (!w) return Outcome::NotFound;
  w->Status = "deleting";
  ++version_;
  schedule({id, clock_() + timeline_.deleting, ""});
  return Outcome::Done;
}

Outcome State::restart(const std::string& id) {
  auto lock = settled();
  Workspace* w = find(id);
  if (!w) return Outcome::NotFound;
  const TimePoint now = clock_();
  if (timeline_.restartLag > std::chrono::milliseconds(0)) {
    // Neither the status nor version_ changes yet; settled() does both once the lag is over. With
    // a lag of 1 s and 2 s of restarting, it runs again 3 s after the request.
    schedule({id, now + timeline_.restartLag, "restarting", timeline_.restarting, "running"});
    return Outcome::Done;
  }
  w->Status = "restarting";
  ++version_;
  schedule({id, now + timeline_.restarting, "running"});
  return Outcome::Done;
}

void State::readAgents(const std::function<void(const std::vector<Agent>&, uint64_t)>& read) {
  auto lock = settled();
  read(agents_, version_);
}

std::optional<Agent> State::agent(const std::string& id) {
  auto lock = settled();
  for (const Agent& a : agents_) {
    if (a.ID == id) return a;
  }
  return std::nullopt;
}

Outcome State::workspaceAgents(const std::string& id, std::vector<Agent>& out) {
  auto lock = settled();
  if (!find(id)) return Outcome::NotFound;
  for (const Agent& a : agents_) {
    if (a.WorkspaceID == id) out.push_back(a);
  }
  return Outcome::Done;
}

Outcome State::peers(const std::string& id, std::vector<Agent>& out) {
  auto lock = settled();
  Workspace* self = find(id);
  if (!self) return Outcome::NotFound;
  std::string_view parent = self->ParentID;
  auto isPeer = [&](std::string_view other) {
    if (other == id || other.empty()) return false;
    Workspace* w = find(other);
    if (!w) return false;
    // If P has children A and B, and A has child C, the peers of A are the agents of P, B and C.
    // Workspaces without a parent do not count as siblings of each other.
    return other == parent || w->ParentID == id || (!parent.empty() && w->ParentID == parent);
  };
  for (const Agent& a : agents_) {
    if (isPeer(a.WorkspaceID)) out.push_back(a);
  }
  return Outcome::Done;
}

Outcome State::delegations(const std::string& id, std::vector<Delegation>& out) {
  auto lock = settled();
  if (!find(id)) return Outcome::NotFound;
  for (const Delegation& d : delegations_) {
    if (d.SourceID == id) out.push_back(d);
  }
  return Outcome::Done;
}

Outcome State::delegate(const std::string& sourceID, const std::string& targetID, const std::string& task,
                        Delegation& made) {
  auto lock = settled();
  if (!find(sourceID)) return Outcome::NotFound;
  if (!find(targetID)) return Outcome::Invalid;
  // version_ stays as it is, for it covers only the workspaces and agents.
  made = Delegation{numbered("del-%04d", ++delegated_), sourceID, targetID, task, "queued", wallClockText()};
  delegations_.push_back(made);
  return Outcome::Done;
}

std::optional<Agent> State::agentOf(const std::string& workspaceID, const std::string& agentID) {
  auto lock = settled();
  for (const Agent& a : agents_) {
    if (a.ID == agentID && a.WorkspaceID == workspaceID) return a;
  }
  return std::nullopt;
}

// Takes no lock, as it reads only clock_ and started_, which are set at construction. 3725 s gives
// "1h2m5s", and 60 s gives "1m0s".
std::string State::uptime() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(clock_() - started_).count();
  char buf[48];
  if (s >= 3600) {
    std::snprintf(buf, sizeof buf, "%lldh%lldm%llds", s / 3600LL, s / 60 % 60LL, s % 60LL);
  } else if (s >= 60) {
    std::snprintf(buf, sizeof buf, "%lldm%llds", s / 60LL, s % 60LL);
  } else {
    std::snprintf(buf, sizeof buf, "%llds", static_cast<long long>(s));
  }
  return buf;
}

}  // namespace demo
