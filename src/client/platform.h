#pragma once
// The platform API client: one operation per endpoint, each one HTTP exchange
// through the shared transport, failures worded as "GET <url>: ...".

#include <string>
#include <utility>

#include "client/http.h"
#include "client/records.h"
#include "util/error.h"

namespace tarn::client {

struct AuditResult {
  List<Workspace> workspaces;
  List<Agent> agents;
};

class Platform {
 public:
  // The base URL exactly as configured; every request URL is it followed by a path.
  std::string BaseURL;
  // Its HTTP client: the 30-second time-out, the process's shared connections.
  HttpClient client;

  Result<List<Workspace>> ListWorkspaces() const;
  Result<Workspace> GetWorkspace(const std::string& id) const;
  Result<Workspace> CreateWorkspace(const CreateWorkspaceRequest& req) const;
  Status DeleteWorkspace(const std::string& id) const;
  Status RestartWorkspace(const std::string& id) const;
  Result<List<Agent>> ListAgents() const;
  Result<List<Agent>> ListWorkspaceAgents(const std::string& workspaceID) const;
  Result<Agent> GetAgent(const std::string& id) const;
  Result<PlatformHealth> Health() const;
  // Workspaces, then agents; "audit workspaces: %w" / "audit agents: %w".
  Result<AuditResult> AuditWorkspaces() const;
  Result<List<Agent>> GetPeers(const std::string& workspaceID) const;
  Result<List<Delegation>> GetDelegations(const std::string& workspaceID) const;

  // The four transport methods, each one exchange; see platform.cpp for the
  // wording of their failures. `deleteRequest` is the DELETE method (delete is
  // a keyword).
  template <class Target>
  Status getInto(const std::string& path, Target& target) const;
  template <class Body, class Target>
  Status postInto(const std::string& path, const Body& body, Target* target) const;
  Result<std::string> deleteRequest(const std::string& path) const;
  Result<std::string> postEmpty(const std::string& path) const;
};

Platform New(std::string baseURL);

}  // namespace tarn::client
