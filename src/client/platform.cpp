#include "client/platform.h"

#include "client/decode.h"
#include "client/encode.h"
#include "text/output.h"

namespace tarn::client {

namespace {

// The one wording of a failure status: "HTTP <status> — <body>".
Error statusFailure(const HttpResponse& r) {
  return Error::withOutsideText("HTTP " + std::to_string(r.status) + " — ", r.body);
}

// One exchange for BaseURL + path, its failures worded as the client words them:
// "new GET request: %w", "GET <url>: %w", "GET <url>: HTTP <status> — <body>".
// A body cut short is not a failure here: what arrived is the body.
Result<HttpResponse> answered(const Platform& p, const std::string& method, const RequestPath& path,
                              HttpOutcome o) {
  std::string url = p.BaseURL + path.shown;
  if (o.buildFailure) return wrap("new " + method + " request: ", std::move(*o.buildFailure));
  if (o.sendFailure) return wrap(method + " " + redactedURL(url) + ": ", std::move(*o.sendFailure));
  if (o.response.status >= 400)
    return wrap(method + " " + redactedURL(url) + ": ", statusFailure(o.response));
  return std::move(o.response);
}

HttpRequest request(const Platform& p, const std::string& method, const RequestPath& path,
                    std::optional<std::string_view> body) {
  return {method, p.BaseURL + path.shown, body, p.BaseURL + path.sent};
}

Result<HttpResponse> call(const Platform& p, const std::string& method, const RequestPath& path,
                          std::optional<std::string_view> body) {
  return answered(p, method, path, exchange(p.client, request(p, method, path, body)));
}

// A GET's answer decoded into `target`: "decode GET <path>: %w".
template <class T>
Status decodeGot(const RequestPath& path, Result<HttpResponse> r, Decoded<T>& target) {
  if (!r) return std::move(r).error();
  if (Status failed = decode(std::move(r->body), target))
    return wrap("decode GET " + path.shown + ": ", std::move(*failed));
  return {};
}

Result<RequestPath> delegationsPath(std::string_view workspaceID) {
  return idPath("/workspaces/", "workspace-id", workspaceID, "/delegations");
}

// One exchange for BaseURL + path, failures to build or send as the transport
// words them, whatever the status.
Result<HttpResponse> plainCall(const Platform& p, const std::string& method, const RequestPath& path,
                               std::optional<std::string_view> body) {
  HttpOutcome o = exchange(p.client, request(p, method, path, body));
  if (o.buildFailure) return std::move(*o.buildFailure);
  if (o.sendFailure) return std::move(*o.sendFailure);
  return std::move(o.response);
}

// A raw endpoint's small object of text members: a POST of `encoded` to `path`,
// its answer read into `fields`.
Status postForText(const Platform& p, const RequestPath& path, Result<std::string> encoded,
                   std::span<const TextField> fields) {
  if (!encoded) return std::move(encoded).error();
  Result<std::string> body = p.rawExchange("POST", path, *encoded);
  if (!body) return std::move(body).error();
  if (Status failed = decodeTextRecord(*body, fields)) return wrap("parse response: ", std::move(*failed));
  return {};
}

// A JSON object of two text members.
Result<std::string> pairText(std::string_view key1, std::string_view value1, std::string_view key2,
                             std::string_view value2) {
  return text::jsonText([&](text::JsonWriter& w) {
    w.beginObject();
    w.key(key1);
    w.string(value1);
    w.key(key2);
    w.string(value2);
    w.endObject();
  });
}

template <class T>
Result<Decoded<T>> get(const Platform& p, const RequestPath& path) {
  Decoded<T> target;
  if (Status failed = p.getInto(path, target)) return std::move(*failed);
  return target;
}

}  // namespace

template <class T>
Status Platform::getInto(const RequestPath& path, Decoded<T>& target) const {
  return decodeGot(path, call(*this, "GET", path, std::nullopt), target);
}

template <class Body, class T>
Status Platform::postInto(const RequestPath& path, const Body& body, Decoded<T>* target) const {
  Result<std::string> encoded = text::jsonText([&](text::JsonWriter& w) { encode(w, body); });
  if (!encoded) return wrap("marshal POST body: ", std::move(encoded).error());
  Result<HttpResponse> r = call(*this, "POST", path, *encoded);
  if (!r) return std::move(r).error();
  if (target == nullptr) return {};
  if (Status failed = decode(std::move(r->body), *target))
    return wrap("decode POST " + path.shown + " response: ", std::move(*failed));
  return {};
}

Result<std::string> Platform::deleteRequest(const RequestPath& path) const {
  Result<HttpResponse> r = call(*this, "DELETE", path, std::nullopt);
  if (!r) return std::move(r).error();
  return std::move(r->body);
}

Result<std::string> Platform::postEmpty(const RequestPath& path) const {
  Result<HttpResponse> r = call(*this, "POST", path, std::nullopt);
  if (!r) return std::move(r).error();
  return std::move(r->body);
}

template Status Platform::getInto(const RequestPath&, Decoded<List<Workspace>>&) const;
template Status Platform::getInto(const RequestPath&, Decoded<Workspace>&) const;
template Status Platform::getInto(const RequestPath&, Decoded<List<Agent>>&) const;
template Status Platform::getInto(const RequestPath&, Decoded<Agent>&) const;
template Status Platform::getInto(const RequestPath&, Decoded<PlatformHealth>&) const;
template Status Platform::getInto(const RequestPath&, Decoded<List<Delegation>>&) const;
template Status Platform::postInto(const RequestPath&, const CreateWorkspaceRequest&,
                                   Decoded<Workspace>*) const;

Result<Decoded<List<Workspace>>> Platform::ListWorkspaces() const {
  return get<List<Workspace>>(*this, "/workspaces");
}

Result<Decoded<Workspace>> Platform::GetWorkspace(std::string_view id) const {
  Result<RequestPath> path = idPath("/workspaces/", "workspace-id", id);
  if (!path) return std::move(path).error();
  return get<Workspace>(*this, *path);
}

Result<Decoded<Workspace>> Platform::CreateWorkspace(const CreateWorkspaceRequest& req) const {
  Decoded<Workspace> created;
  if (Status failed = postInto("/workspaces", req, &created)) return std::move(*failed);
  return created;
}

Status Platform::DeleteWorkspace(std::string_view id) const {
  Result<RequestPath> path = idPath("/workspaces/", "workspace-id", id, "?confirm=true");
  if (!path) return std::move(path).error();
  Result<std::string> r = deleteRequest(*path);
  if (!r) return std::move(r).error();
  return {};
}

Status Platform::RestartWorkspace(std::string_view id) const {
  Result<RequestPath> path = idPath("/workspaces/", "workspace-id", id, "/restart");
  if (!path) return std::move(path).error();
  Result<std::string> r = postEmpty(*path);
  if (!r) return std::move(r).error();
  return {};
}

Result<Decoded<List<Agent>>> Platform::ListAgents() const { return get<List<Agent>>(*this, "/agents"); }

Result<Decoded<List<Agent>>> Platform::ListWorkspaceAgents(std::string_view workspaceID) const {
  Result<RequestPath> path = idPath("/workspaces/", "workspace-id", workspaceID, "/agents");
  if (!path) return std::move(path).error();
  return get<List<Agent>>(*this, *path);
}

Result<Decoded<Agent>> Platform::GetAgent(std::string_view id) const {
  Result<RequestPath> path = idPath("/agents/", "agent-id", id);
  if (!path) return std::move(path).error();
  return get<Agent>(*this, *path);
}

Result<Decoded<PlatformHealth>> Platform::Health() const { return get<PlatformHealth>(*this, "/health"); }

Result<AuditResult> Platform::AuditWorkspaces(bool withAgents) const {
  AuditResult out;
  Result<Decoded<List<Workspace>>> workspaces = ListWorkspaces();
  if (!workspaces) return wrap("audit workspaces: ", std::move(workspaces).error());
  out.workspaces = std::move(*workspaces);
  if (!withAgents) return out;
  Result<Decoded<List<Agent>>> agents = ListAgents();
  if (!agents) return wrap("audit agents: ", std::move(agents).error());
  out.agents = std::move(*agents);
  return out;
}

Result<Decoded<List<Agent>>> Platform::GetPeers(std::string_view workspaceID) const {
  Result<RequestPath> path = idPath("/registry/", "workspace-id", workspaceID, "/peers");
  if (!path) return std::move(path).error();
  return get<List<Agent>>(*this, *path);
}

Result<Decoded<List<Delegation>>> Platform::GetDelegations(std::string_view workspaceID) const {
  Result<RequestPath> path = delegationsPath(workspaceID);
  if (!path) return std::move(path).error();
  return get<List<Delegation>>(*this, *path);
}

namespace {

// GetDelegationsEach; with `agents`, the agent list is asked too, as the first
// request on the same lanes, and `agentsFailed` tells how it went.
void delegationsEach(const Platform& p, std::span<const std::string_view> workspaceIDs, int parallel,
                     const Platform::DelegationsAt& each, Decoded<List<Agent>>* agents,
                     Status* agentsFailed) {
  // An ID that makes no path fails as GetDelegations fails it, sending nothing.
  struct Sent {
    size_t index;
    RequestPath path;
  };
  std::vector<Sent> sent;
  if (agents) sent.push_back({0, "/agents"});
  const size_t first = sent.size();
  for (size_t i = 0; i < workspaceIDs.size(); ++i) {
    Result<RequestPath> path = delegationsPath(workspaceIDs[i]);
    if (path)
      sent.push_back({i, std::move(*path)});
    else
      each(i, std::move(path).error());
  }
  auto requestAt = [&](size_t k) { return request(p, "GET", sent[k].path, std::nullopt); };
  auto done = [&](size_t k, HttpOutcome o) {
    const RequestPath& path = sent[k].path;
    if (k < first) {
      *agentsFailed = decodeGot(path, answered(p, "GET", path, std::move(o)), *agents);
      return;
    }
    Decoded<List<Delegation>> target;
    Status failed = decodeGot(path, answered(p, "GET", path, std::move(o)), target);
    if (failed)
      each(sent[k].index, std::move(*failed));
    else
      each(sent[k].index, std::move(target));
  };
  exchangeEach(p.client, sent.size(), requestAt, parallel, done);
}

}  // namespace

void Platform::GetDelegationsEach(std::span<const std::string_view> workspaceIDs, int parallel,
                                  const DelegationsAt& each) const {
  delegationsEach(*this, workspaceIDs, parallel, each, nullptr, nullptr);
}

Result<Decoded<List<Agent>>> Platform::ListAgentsAlongside(std::span<const std::string_view> workspaceIDs,
                                                           int parallel, const DelegationsAt& each) const {
  Decoded<List<Agent>> agents;
  Status failed;
  delegationsEach(*this, workspaceIDs, parallel, each, &agents, &failed);
  if (failed) return wrap("audit agents: ", std::move(*failed));
  return agents;
}

Result<DelegationReceipt> Platform::Delegate(std::string_view workspaceID, std::string_view targetID,
                                             std::string_view task) const {
  DelegationReceipt out;
  const TextField fields[] = {{"delegation_id", &out.DelegationID}, {"status", &out.Status}};
  Result<RequestPath> path = idPath("/workspaces/", "workspace-id", workspaceID, "/delegate");
  if (!path) return std::move(path).error();
  if (Status failed = postForText(*this, *path, pairText("target_id", targetID, "task", task), fields)) {
    return std::move(*failed);
  }
  return out;
}

Result<A2AReply> Platform::SendA2A(std::string_view workspaceID, std::string_view agentID,
                                   std::string_view message) const {
  A2AReply out;
  const TextField fields[] = {{"result", &out.Result}, {"error", &out.Error}};
  Result<RequestPath> path = idPath("/workspaces/", "workspace-id", workspaceID, "/a2a");
  if (!path) return std::move(path).error();
  if (Status failed = postForText(*this, *path, pairText("agent_id", agentID, "message", message), fields)) {
    return std::move(*failed);
  }
  return out;
}

Result<std::string> Platform::RawHealth() const {
  Result<HttpResponse> r = plainCall(*this, "GET", "/health", std::nullopt);
  if (!r) return std::move(r).error();
  if (r->readFailure) return std::move(*r->readFailure);
  return std::move(r->body);
}

Result<std::string> Platform::rawExchange(const std::string& method, const RequestPath& path,
                                          std::optional<std::string_view> body) const {
  Result<HttpResponse> r = plainCall(*this, method, path, body);
  if (!r) return std::move(r).error();
  if (r->status >= 400) return statusFailure(*r);
  return std::move(r->body);
}

std::string Platform::shownBaseURL() const { return redactedURL(BaseURL); }

Platform New(std::string baseURL) { return Platform{std::move(baseURL), HttpClient{}}; }

}  // namespace tarn::client
