#pragma once
// The platform API client: one operation per endpoint, each one HTTP exchange
// through the run's session, failures worded as "GET <url>: ...". Every
// request URL of the program is built here, from the base URL and a path.
// Decoded records point into the session's store of bodies, so they stay
// valid as long as the session lives, whatever becomes of the results.

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "client/element_sink.h"
#include "client/http.h"
#include "client/path.h"
#include "client/records.h"
#include "util/error.h"

namespace tarn::client {

// The answer of the delegate endpoint; empty members when it sent none.
struct DelegationReceipt {
  std::string DelegationID;
  std::string Status;
};

// The answer of a workspace's A2A endpoint; `Error` is the platform's own failure.
struct A2AReply {
  std::string Result;
  std::string Error;
};

// One look at a workspace by a caller that waits for it to change: the record,
// or a failure worded as `GetWorkspace` words it, with what kind it is.
struct WorkspaceLook {
  enum class Answer {
    record,    // `workspace` holds it
    null,      // the platform answered JSON null: no record at all
    notFound,  // the platform does not know the ID (404): not there yet, or gone
    // Worth asking again: the platform asked to be asked later (429, 503), its
    // gateway could not reach it (502, 504), the connection broke before the
    // answer, or the answer was cut short.
    busy,
    failed,  // any other failure
  };
  Answer answer = Answer::failed;
  std::optional<Workspace> workspace;
  Status failure;  // for every answer but `record`
  // For `busy`: why, briefly ("HTTP 503", "read body: connection closed before
  // the end"), and the wait the platform asked for with Retry-After, if any.
  std::string busyReason;
  std::optional<std::chrono::milliseconds> retryAfter;
};

struct AuditResult {
  List<Workspace> workspaces;
  List<Agent> agents;
};

// A request to any endpoint, as `tarn api` makes it.
struct RawRequest {
  std::string method;
  // A path under the base URL, with or without its leading "/", a query kept
  // as written; or an absolute URL with the base URL's origin.
  std::string target;
  std::optional<std::string> body;  // sent as it is, as JSON
  bool keepHead = false;
};

struct RawAnswer {
  int status = 0;
  std::string head;  // when asked for; see HttpResponse::head
  std::string body;  // as it came, as far as it came
  // "GET <url>: HTTP <status>" for a status of 400 or above (the body is not
  // repeated), "GET <url>: read body: ..." for a body cut short.
  Status failure;
};

class Platform {
 public:
  Platform(Session& session, std::string baseURL) : BaseURL(std::move(baseURL)), session_(session) {
    client.timeout = session.settings.requestTimeout;
  }

  // The base URL exactly as configured; every request URL is it followed by a path.
  std::string BaseURL;
  // Its HTTP client: the session's time-out (30 seconds unless set) and shared connections.
  HttpClient client;
  // The status of the last answer an operation was given; 0 when none came.
  mutable int lastStatus = 0;
  // Nothing named the platform: BaseURL is the built-in one, and a refused
  // connection says how to name another.
  bool unconfigured = false;
  // Who the client is to the platform: the session's.
  const Credentials& credentials() const { return session_.settings.credentials; }

  // The lists take a `sink` to hand their elements to as they arrive (see
  // ElementSink); the list returned then holds none, only whether it was absent.
  Result<List<Workspace>> ListWorkspaces(ElementSink<Workspace>* sink = nullptr) const;
  Result<Workspace> GetWorkspace(std::string_view id) const;
  WorkspaceLook LookAtWorkspace(std::string_view id) const;
  Result<Workspace> CreateWorkspace(const CreateWorkspaceRequest& req) const;
  // `notFound`, when given, tells whether the failure was the platform's 404.
  Status DeleteWorkspace(std::string_view id, bool* notFound = nullptr) const;
  Status RestartWorkspace(std::string_view id) const;
  Result<List<Agent>> ListAgents(ElementSink<Agent>* sink = nullptr) const;
  Result<List<Agent>> ListWorkspaceAgents(std::string_view workspaceID,
                                          ElementSink<Agent>* sink = nullptr) const;
  Result<Agent> GetAgent(std::string_view id) const;
  Result<PlatformHealth> Health() const;
  // Workspaces, then agents; "audit workspaces: %w" / "audit agents: %w".
  // Without `withAgents`, the workspaces only (see ListAgentsAlongside).
  Result<AuditResult> AuditWorkspaces(bool withAgents = true) const;
  Result<List<Agent>> GetPeers(std::string_view workspaceID, ElementSink<Agent>* sink = nullptr) const;
  // The number of delegations of each workspace ID, at most `parallel` (1 to
  // 64) requests in flight and each one sent when a place frees; `each` gets
  // every result with the ID's index as it settles, so in no fixed order.
  using DelegationsAt = std::function<void(size_t index, Result<DelegationCount> delegations)>;
  void GetDelegationsEach(std::span<const std::string_view> workspaceIDs, int parallel,
                          const DelegationsAt& each) const;
  // For an audit asking more than one at a time: the agent list on the same
  // lanes as GetDelegationsEach's requests, sent ahead of them, so that it does
  // not wait for a place of its own; "audit agents: %w" when it fails.
  Result<List<Agent>> ListAgentsAlongside(std::span<const std::string_view> workspaceIDs, int parallel,
                                          const DelegationsAt& each) const;

  // The raw endpoints: their failures name no method or URL; those to build or
  // send are as the transport words them. A status of 400 or above gives
  // "HTTP <status> — <body>"; an answer that does not decode "parse response: %w".
  Result<DelegationReceipt> Delegate(std::string_view workspaceID, std::string_view targetID,
                                     std::string_view task) const;
  Result<A2AReply> SendA2A(std::string_view workspaceID, std::string_view agentID,
                           std::string_view message) const;
  // The health endpoint's body, whatever the status; a body that could not be
  // read whole is a failure.
  Result<std::string> RawHealth() const;
  // Whether the platform lets these credentials read: one GET of the workspace
  // list, its answer not decoded. `status`, when given, gets the answer's
  // status (0 when none came).
  Status CheckAccess(int* status = nullptr) const;

  // One exchange for `request`. An absolute URL of another origin is refused
  // before anything is sent, so nothing meant for the platform goes elsewhere.
  // Failures to build or send are worded "GET <url>: ...".
  // The request's body is taken, not copied.
  Result<RawAnswer> Send(RawRequest request) const;

  // The base URL as messages show it, without a password.
  std::string shownBaseURL() const;

 private:
  Session& session_;
};

// Every path of the platform's that tarn knows, an ID segment written as
// "{workspace-id}" or "{agent-id}".
std::span<const std::string_view> knownPaths();

}  // namespace tarn::client
