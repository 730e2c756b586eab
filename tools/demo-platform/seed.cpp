/*
 * Builds the data a State starts from, either a small hand-written team or a generated set of a
 * given size. Both ways make workspaces first, because agents take their workspace id and runtime
 * from them. The records hold views into the Strings of the same Seed or into literals, so a
 * Seed's records and strings have to stay together; delegations own their text.
 */
#include <cstdio>

#include "state.h"

namespace demo {

// The buffer cuts the result at 63 characters. A width such as %04d is only a minimum: 7 gives
// ws-0007, while 12345 gives ws-12345.
std::string numbered(const char* format, int n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, n);
  return buf;
}

namespace {

// Seed times count back from a fixed moment, so every run shows the same data.
std::string seedTime(int minutesBefore) {
  // Counts back from the last minute of day 19. For 900 the day stays 19 and 539 minutes remain,
  // or 08:59; for 1500 it is day 18 at 22:59. The day is held at 1 for larger values, so it never
  // leaves the month.
  int day = 19 - minutesBefore / (24 * 60);
  int minutes = 24 * 60 - 1 - minutesBefore % (24 * 60);
  char buf[32];
  std::snprintf(buf, sizeof buf, "2026-12-%02dT%02d:%02d:00Z", day < 1 ? 1 : day, minutes / 60, minutes % 60);
  return buf;
}

// Statuses, roles, runtimes and models are literals, which outlive every record.
Workspace workspace(Strings& strings, std::string id, std::string name, std::string_view status,
                    std::string_view role, std::string parent, std::string_view runtime, int64_t tier,
                    double x, double y, int age) {
  Workspace w;
  w.ID = strings.keep(std::move(id));
  // Has to come before the next line, which moves name away.
  w.WorkspaceDir = strings.keep("/srv/tarnelle/workspaces/" + name);
  w.Name = strings.keep(std::move(name));
  w.Status = status;
  w.Role = role;
  w.ParentID = strings.keep(std::move(parent));
  w.Runtime = runtime;
  w.CreatedAt = strings.keep(seedTime(age));
  w.Tier = tier;
  w.Canvas = tarn::client::Canvas{x, y};
  return w;
}

// The workspace id and runtime are taken over from home as they are, without keeping their text a
// second time.
Agent agent(Strings& strings, std::string id, std::string name, const Workspace& home,
            std::string_view status, std::string_view model, int age) {
  return Agent{
      strings.keep(std::move(id)), strings.keep(std::move(name)), home.ID, status, model, home.Runtime,
      strings.keep(seedTime(age))};
}

}  // namespace

Seed friendlySeed() {
  Seed s;
  Strings& t = s.strings;
  s.workspaces = {
      workspace(t, "ws-0001", "orchestrator", "running", "coordinator", "", "claude-code", 3, 400, 80, 900),
      workspace(t, "ws-0002", "market-research", "running", "researcher", "ws-0001", "deepagents", 2, 160,
                260, 840),
      workspace(t, "ws-0003", "code-review", "running", "reviewer", "ws-0001", "claude-code", 2, 400, 260,
                780),
      workspace(t, "ws-0004", "docs-writer", "stopped", "writer", "ws-0001", "claude-code", 1, 640, 260, 600),
      workspace(t, "ws-0005", "data-pipeline", "provisioning", "engineer", "", "deepagents", 2, 880, 80, 30),
  };
  // The agents below pick their home by position, so reordering the workspaces would move them.
  // Their ages are smaller than their workspace's, so no agent is older than its home.
  const auto& w = s.workspaces;
  s.agents = {
      agent(t, "ag-0001", "planner", w[0], "busy", "claude-opus-4.1", 890),
      agent(t, "ag-0002", "scout", w[1], "busy", "claude-sonnet-4.5", 830),
      agent(t, "ag-0003", "analyst", w[1], "idle", "claude-sonnet-4.5", 820),
      agent(t, "ag-0004", "reviewer", w[2], "idle", "claude-sonnet-4.5", 770),
      agent(t, "ag-0005", "linter", w[2], "idle", "claude-haiku-4.5", 760),
      agent(t, "ag-0006", "scribe", w[3], "offline", "claude-haiku-4.5", 590),
      agent(t, "ag-0007", "ingest", w[4], "starting", "claude-sonnet-4.5", 25),
      agent(t, "ag-0008", "validator", w[4], "starting", "claude-haiku-4.5", 20),
  };
  // The ids have to name workspaces listed above, since nothing here checks them.
  s.delegations = {
      {"del-0001", "ws-0001", "ws-0002", "Summarise this week's competitor releases", "completed",
       seedTime(700)},
      {"del-0002", "ws-0001", "ws-0003", "Review the open pull requests of the API service", "running",
       seedTime(120)},
      {"del-0003", "ws-0003", "ws-0004", "Document the new review checklist", "queued", seedTime(60)},
  };
  return s;
}

// Everything follows from the index, so equal arguments give equal data. For i = 7 the workspace
// is ws-0008 with parent ws-0006 (7 / 5 * 5 + 1), status stopped, tier 4 and canvas position 1120,
// 0. Status and role share the index i % 5, so each root is a running researcher.
Seed generatedSeed(int workspaces, int agents) {
  static const char* const statuses[] = {"running", "running", "stopped", "provisioning", "failed"};
  static const char* const roles[] = {"researcher", "reviewer", "planner", "engineer", "writer"};
  static const char* const runtimes[] = {"claude-code", "deepagents"};
  static const char* const agentStatuses[] = {"idle", "busy", "offline"};
  static const char* const models[] = {"claude-sonnet-4.5", "claude-haiku-4.5", "claude-opus-4.1"};
  Seed s;
  s.workspaces.reserve(workspaces);
  for (int i = 0; i < workspaces; ++i) {
    // Groups of five: the first is a root, the other four its children.
    std::string parent = i % 5 == 0 ? "" : numbered("ws-%04d", i / 5 * 5 + 1);
    s.workspaces.push_back(workspace(s.strings, numbered("ws-%04d", i + 1), numbered("workspace-%04d", i + 1),
                                     statuses[i % 5], roles[i % 5], parent, runtimes[i % 2], 1 + i % 4,
                                     (i % 20) * 160.0, (i / 20) * 120.0, workspaces - i));
  }
  s.agents.reserve(agents);
  for (int j = 0; j < agents; ++j) {
    // Stands in as home when there are no workspaces, which also avoids a remainder by zero. Such
    // agents have an empty workspace id.
    Workspace none;
    // Deals the agents out in turn: with three workspaces, the fifth agent (j = 4) lands in
    // ws-0002.
    const Workspace& home = workspaces > 0 ? s.workspaces[j % workspaces] : none;
    s.agents.push_back(agent(s.strings, numbered("ag-%04d", j + 1), numbered("agent-%04d", j + 1), home,
                             agentStatuses[j % 3], models[j % 3], agents - j));
  }
  return s;
}

}  // namespace demo
