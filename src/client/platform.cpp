#include "client/platform.h"

#include "client/decode.h"
#include "client/encode.h"
#include "text/output.h"

namespace tarn::client {

namespace {

// One exchange for BaseURL + path, its failures worded as the client words them:
// "new GET request: %w", "GET <url>: %w", "GET <url>: HTTP <status> — <body>".
// A body cut short is not a failure here: what arrived is the body.
Result<HttpResponse> call(const Platform& p, const std::string& method, const std::string& path,
                          std::optional<std::string_view> body) {
  std::string url = p.BaseURL + path;
  HttpOutcome o = exchange(p.client, {method, url, body});
  if (o.buildFailure) return wrap("new " + method + " request: ", std::move(*o.buildFailure));
  if (o.sendFailure) return wrap(method + " " + redactedURL(url) + ": ", std::move(*o.sendFailure));
  if (o.response.status >= 400)
    return Error(method + " " + redactedURL(url) + ": HTTP " + std::to_string(o.response.status) + " — " +
                 o.response.body);
  return std::move(o.response);
}

template <class T>
Result<Decoded<T>> get(const Platform& p, const std::string& path) {
  Decoded<T> target;
  if (Status failed = p.getInto(path, target)) return std::move(*failed);
  return target;
}

}  // namespace

template <class T>
Status Platform::getInto(const std::string& path, Decoded<T>& target) const {
  Result<HttpResponse> r = call(*this, "GET", path, std::nullopt);
  if (!r) return std::move(r).error();
  if (Status failed = decode(std::move(r->body), target))
    return wrap("decode GET " + path + ": ", std::move(*failed));
  return {};
}

template <class Body, class T>
Status Platform::postInto(const std::string& path, const Body& body, Decoded<T>* target) const {
  Result<std::string> encoded = text::jsonText([&](text::JsonWriter& w) { encode(w, body); });
  if (!encoded) return wrap("marshal POST body: ", std::move(encoded).error());
  Result<HttpResponse> r = call(*this, "POST", path, *encoded);
  if (!r) return std::move(r).error();
  if (target == nullptr) return {};
  if (Status failed = decode(std::move(r->body), *target))
    return wrap("decode POST " + path + " response: ", std::move(*failed));
  return {};
}

Result<std::string> Platform::deleteRequest(const std::string& path) const {
  Result<HttpResponse> r = call(*this, "DELETE", path, std::nullopt);
  if (!r) return std::move(r).error();
  return std::move(r->body);
}

Result<std::string> Platform::postEmpty(const std::string& path) const {
  Result<HttpResponse> r = call(*this, "POST", path, std::nullopt);
  if (!r) return std::move(r).error();
  return std::move(r->body);
}

template Status Platform::getInto(const std::string&, Decoded<List<Workspace>>&) const;
template Status Platform::getInto(const std::string&, Decoded<Workspace>&) const;
template Status Platform::getInto(const std::string&, Decoded<List<Agent>>&) const;
template Status Platform::getInto(const std::string&, Decoded<Agent>&) const;
template Status Platform::getInto(const std::string&, Decoded<PlatformHealth>&) const;
template Status Platform::getInto(const std::string&, Decoded<List<Delegation>>&) const;
template Status Platform::postInto(const std::string&, const CreateWorkspaceRequest&,
                                   Decoded<Workspace>*) const;

Result<Decoded<List<Workspace>>> Platform::ListWorkspaces() const {
  return get<List<Workspace>>(*this, "/workspaces");
}

Result<Decoded<Workspace>> Platform::GetWorkspace(std::string_view id) const {
  return get<Workspace>(*this, "/workspaces/" + std::string(id));
}

Result<Decoded<Workspace>> Platform::CreateWorkspace(const CreateWorkspaceRequest& req) const {
  Decoded<Workspace> created;
  if (Status failed = postInto("/workspaces", req, &created)) return std::move(*failed);
  return created;
}

Status Platform::DeleteWorkspace(std::string_view id) const {
  Result<std::string> r = deleteRequest("/workspaces/" + std::string(id) + "?confirm=true");
  if (!r) return std::move(r).error();
  return {};
}

Status Platform::RestartWorkspace(std::string_view id) const {
  Result<std::string> r = postEmpty("/workspaces/" + std::string(id) + "/restart");
  if (!r) return std::move(r).error();
  return {};
}

Result<Decoded<List<Agent>>> Platform::ListAgents() const { return get<List<Agent>>(*this, "/agents"); }

Result<Decoded<List<Agent>>> Platform::ListWorkspaceAgents(std::string_view workspaceID) const {
  return get<List<Agent>>(*this, "/workspaces/" + std::string(workspaceID) + "/agents");
}

Result<Decoded<Agent>> Platform::GetAgent(std::string_view id) const {
  return get<Agent>(*this, "/agents/" + std::string(id));
}

Result<Decoded<PlatformHealth>> Platform::Health() const { return get<PlatformHealth>(*this, "/health"); }

Result<AuditResult> Platform::AuditWorkspaces() const {
  AuditResult out;
  Result<Decoded<List<Workspace>>> workspaces = ListWorkspaces();
  if (!workspaces) return wrap("audit workspaces: ", std::move(workspaces).error());
  out.workspaces = std::move(*workspaces);
  Result<Decoded<List<Agent>>> agents = ListAgents();
  if (!agents) return wrap("audit agents: ", std::move(agents).error());
  out.agents = std::move(*agents);
  return out;
}

Result<Decoded<List<Agent>>> Platform::GetPeers(std::string_view workspaceID) const {
  return get<List<Agent>>(*this, "/registry/" + std::string(workspaceID) + "/peers");
}

Result<Decoded<List<Delegation>>> Platform::GetDelegations(std::string_view workspaceID) const {
  return get<List<Delegation>>(*this, "/workspaces/" + std::string(workspaceID) + "/delegations");
}

Platform New(std::string baseURL) { return Platform{std::move(baseURL), HttpClient{}}; }

}  // namespace tarn::client
