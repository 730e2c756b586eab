#pragma once
// What the demo platform holds: workspaces, agents and the delegations each
// workspace has sent, seeded at start and changed by the requests it serves.
// Requests arrive on several server threads; every operation takes the lock.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "client/records.h"

namespace demo {

using tarn::client::Agent;
using tarn::client::CreateWorkspaceRequest;
using tarn::client::Workspace;

// A delegation as the platform lists it.
struct Delegation {
  std::string ID;
  std::string SourceID;
  std::string TargetID;
  std::string Task;
  std::string Status;
  std::string CreatedAt;
};

// `format` (with one %d) filled with `n`: "ws-%04d" gives "ws-0007".
std::string numbered(const char* format, int n);

// The text that the platform's records point into. It only grows: a demo runs
// briefly and changes little, and a record handed out stays valid for good.
// Strings never move once kept, so readers need no lock for what they hold.
class Strings {
 public:
  std::string_view keep(std::string s) { return store_.emplace_back(std::move(s)); }

 private:
  std::deque<std::string> store_;
};

struct Seed {
  Strings strings;
  std::vector<Workspace> workspaces;
  std::vector<Agent> agents;
  std::vector<Delegation> delegations;
};

// A handful of workspaces and agents with the names a real team might use.
Seed friendlySeed();
// `workspaces` and `agents` generated with deterministic names, statuses, roles,
// runtimes, tiers, canvas positions and parents, for benchmarks.
Seed generatedSeed(int workspaces, int agents);

// How long the platform takes over a change, so that waiting for it can be seen:
// a created workspace is provisioning, a restarted one restarting, a deleted one
// deleting, each for its time, before it is running (or failed) or gone.
struct Timeline {
  std::chrono::milliseconds provisioning{std::chrono::seconds(3)};
  std::chrono::milliseconds restarting{std::chrono::seconds(2)};
  std::chrono::milliseconds deleting{std::chrono::seconds(1)};
  int failEvery = 0;  // every N-th workspace created ends failed; 0: none does
  // A restart is acknowledged at once and begins this much later: until then
  // the workspace shows the status it had.
  std::chrono::milliseconds restartLag{0};
  // Every `churn`, something changes on its own: a workspace's or an agent's
  // status, or a workspace comes or goes. 0: nothing does.
  std::chrono::milliseconds churn{0};
};

// The one clock of the platform: every change it makes on its own, every delay
// and the rate limit's seconds are read off it. Tests may set one of their own.
using Clock = std::function<std::chrono::steady_clock::time_point()>;

// The outcome of a request that may name something unknown or be incomplete.
enum class Outcome { Done, NotFound, Invalid };

class State {
 public:
  explicit State(Seed seed, Timeline timeline = {}, Clock clock = std::chrono::steady_clock::now);

  std::chrono::steady_clock::time_point now() const { return clock_(); }

  // Calls `read` with every workspace (agent) and the version of the state, under
  // the lock: a large list is encoded where it lies, or not at all when an
  // encoding of the same version is at hand. The version changes with every
  // change to the workspaces or the agents.
  void readWorkspaces(const std::function<void(const std::vector<Workspace>&, uint64_t version)>& read);
  std::optional<Workspace> workspace(const std::string& id);
  // Fills in what the request leaves open; `Invalid` without a name.
  Outcome create(const CreateWorkspaceRequest& req, Workspace& created);
  // Removes the workspace with its agents and delegations, once it has been
  // deleting for a while.
  Outcome remove(const std::string& id);
  Outcome restart(const std::string& id);

  void readAgents(const std::function<void(const std::vector<Agent>&, uint64_t version)>& read);
  std::optional<Agent> agent(const std::string& id);
  // `NotFound` when the workspace is unknown.
  Outcome workspaceAgents(const std::string& id, std::vector<Agent>& out);
  // The agents of the workspace's parent, children and siblings.
  Outcome peers(const std::string& id, std::vector<Agent>& out);

  Outcome delegations(const std::string& id, std::vector<Delegation>& out);
  // `NotFound` for an unknown source, `Invalid` for an unknown target.
  Outcome delegate(const std::string& sourceID, const std::string& targetID, const std::string& task,
                   Delegation& made);
  // The agent, when it belongs to the workspace.
  std::optional<Agent> agentOf(const std::string& workspaceID, const std::string& agentID);

  // Time since the platform started, as "1h2m3s".
  std::string uptime();

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  // A change to come: at `at` the workspace gets `status` (an empty one: it is
  // gone), and `thenAfter` later `then`, when that is not empty.
  struct Change {
    Change(std::string id_, TimePoint at_, std::string_view status_,
           std::chrono::milliseconds thenAfter_ = {}, std::string_view then_ = {})
        : id(std::move(id_)), at(at_), status(status_), thenAfter(thenAfter_), then(then_) {}
    std::string id;
    TimePoint at;
    std::string_view status;
    std::chrono::milliseconds thenAfter;
    std::string_view then;
  };

  Workspace* find(std::string_view id);
  // The lock, taken after every change whose time has come is made.
  std::unique_lock<std::mutex> settled();
  // Replaces any change still to come for the workspace.
  void schedule(Change change);
  void erase(std::string_view id);
  Workspace& add(const CreateWorkspaceRequest& req, TimePoint at);
  // The changes of the churn due by `now`, each made at its own time.
  void churnUntil(TimePoint now);
  void churnOnce(TimePoint at);

  Timeline timeline_;
  Clock clock_;
  std::vector<Change> pending_;
  int createdHere_ = 0;
  int64_t churned_ = 0;
  // The workspaces the churn brought, which it may take away again.
  std::vector<std::string> churnMade_;
  std::minstd_rand churnDraws_{42};  // the same changes in every run

  std::mutex mu_;
  Strings strings_;
  std::vector<Workspace> workspaces_;
  std::vector<Agent> agents_;
  std::vector<Delegation> delegations_;
  uint64_t version_ = 0;
  int created_ = 0;
  int delegated_ = 0;
  TimePoint started_;
};

}  // namespace demo
