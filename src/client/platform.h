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
  Decoded<List<Workspace>> workspaces;
  Decoded<List<Agent>> agents;
};

class Platform {
 public:
  // The base URL exactly as configured; every request URL is it followed by a path.
  std::string BaseURL;
  // Its HTTP client: the 30-second time-out, the process's shared connections.
  HttpClient client;

  Result<Decoded<List<Workspace>>> ListWorkspaces() const;
  Result<Decoded<Workspace>> GetWorkspace(std::string_view id) const;
  Result<Decoded<Workspace>> CreateWorkspace(const CreateWorkspaceRequest& req) const;
  Status DeleteWorkspace(std::string_view id) const;
  Status RestartWorkspace(std::string_view id) const;
  Result<Decoded<List<Agent>>> ListAgents() const;
  Result<Decoded<List<Agent>>> ListWorkspaceAgents(std::string_view workspaceID) const;
  Result<Decoded<Agent>> GetAgent(std::string_view id) const;
  Result<Decoded<PlatformHealth>> Health() const;
  // Workspaces, then agents; "audit workspaces: %w" / "audit agents: %w".
  Result<AuditResult> AuditWorkspaces() const;
  Result<Decoded<List<Agent>>> GetPeers(std::string_view workspaceID) const;
  Result<Decoded<List<Delegation>>> GetDelegations(std::string_view workspaceID) const;

  // The four transport methods, each one exchange; see platform.cpp for the
  // wording of their failures. `deleteRequest` is the DELETE method (delete is
  // a keyword).
  template <class T>
  Status getInto(const std::string& path, Decoded<T>& target) const;
  template <class Body, class T>
  Status postInto(const std::string& path, const Body& body, Decoded<T>* target) const;
  Result<std::string> deleteRequest(const std::string& path) const;
  Result<std::string> postEmpty(const std::string& path) const;
};

Platform New(std::string baseURL);

}  // namespace tarn::client
