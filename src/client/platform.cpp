#include "client/platform.h"

#include "client/background_reader.h"
#include "client/decode.h"
#include "client/encode.h"
#include "client/http_url.h"
#include "client/retry_after.h"
#include "text/output.h"
#include "text/quote.h"
#include "util/ascii.h"
#include "util/descriptors.h"

#include <algorithm>
#include <ctime>
#include <limits>

namespace tarn::client {

namespace {

// Joined as it is, a base URL that ends in "/" asks for "//workspaces", which
// a platform rarely knows: said after a 404.
std::string slashAdvice(const Platform& p) {
  if (!p.BaseURL.ends_with('/')) return "";
  return " (the base URL " + text::quote(redactedURL(p.BaseURL)) +
         " ends with \"/\", so the paths asked for begin with \"//\": leave the \"/\" off)";
}

// The one wording of a failure status: "HTTP <status> — <body>", and for a
// refused credential which one was sent. The body becomes the failure's text
// from outside, without a copy.
Error statusFailure(const Platform& p, HttpResponse&& r) {
  std::string credential;
  if (r.status == 401 || r.status == 403)
    credential = p.credentials().token.empty() ? " (no token was sent; see tarn auth login)"
                                               : " (sent the token " + p.credentials().tokenOrigin + ")";
  if (r.status == 404) credential = slashAdvice(p);
  // After a body that ends its line, the note starts the next one.
  if (!credential.empty() && !r.body.empty() && r.body.back() == '\n') credential.erase(0, 1);
  return wrap("", Error::withOutsideText("HTTP " + std::to_string(r.status) + " — ", std::move(r.body)),
              credential);
}

// An exchange that got no answer, with what to do about it after the
// transport's words: for a base URL without its scheme (which no request
// left for), or none configured at all where nothing answers.
Result<HttpResponse> advised(const Platform& p, Result<HttpResponse> o) {
  if (o) return o;
  Error failed = std::move(o).error();
  if (const std::string meant = withPlainScheme(p.BaseURL); !meant.empty())
    return wrap("", std::move(failed),
                " (the base URL " + text::quote(redactedURL(p.BaseURL)) + " names no scheme: did you mean " +
                    redactedURL(meant) + "?)");
  if (p.unconfigured && failed.message().ends_with("connection refused"))
    return wrap(
        "", std::move(failed),
        " (no platform is configured and none answers at the built-in " + redactedURL(p.BaseURL) +
            ": name one with --api-url, TARNELLE_API_URL or a context, such as tarn config set-context "
            "NAME --api-url URL)");
  return failed;
}

// One exchange for BaseURL + path, its failures worded as the client words them:
// "new GET request: %w", "GET <url>: %w", "GET <url>: HTTP <status> — <body>".
// A failure status shows its body as far as it arrived; any other answer cut
// short ("read body: connection closed before the end", "read body: timeout")
// fails as such, even when what arrived would decode.
Result<HttpResponse> answered(const Platform& p, const std::string& method, const RequestPath& path,
                              Result<HttpResponse> o) {
  std::string where = method + " " + redactedURL(p.BaseURL + path.shown) + ": ";
  p.lastStatus = o ? o->status : 0;
  if (!o) return wrap(where, std::move(o).error());
  if (o->status >= 400) return wrap(where, statusFailure(p, std::move(*o)));
  if (o->readFailure.failed()) return wrap(where, std::move(*o->readFailure));
  return o;
}

HttpRequest request(const Platform& p, const std::string& method, const RequestPath& path,
                    std::optional<std::string_view> body) {
  return {method, p.BaseURL + path.shown, body ? std::optional<std::string>(*body) : std::nullopt,
          p.BaseURL + path.sent};
}

// Every path is joined after the base URL, so a query or a fragment in it would
// take the paths in and send every request to the base itself:
// "http://h/base?x" + "/workspaces/ws-1" deletes "/base".
Status baseURLFault(const Platform& p) {
  size_t at = p.BaseURL.find_first_of("?#");
  if (at == std::string::npos) return {};
  std::string part = p.BaseURL.substr(at);
  return Error("parse " + text::quote(redactedURL(p.BaseURL)) + ": a base URL cannot have a " +
               (part[0] == '?' ? "query" : "fragment") + " (" + text::quote(part) + ")");
}

// What keeps `r` from being sent, asked before its exchange: a request that
// cannot be made, for its base URL or its own, after `buildPrefix` ("new GET
// request: %w"), or a refusal to send it as it is, as the transport words it.
Status unsent(const Platform& p, Session& s, const HttpRequest& r, std::string_view buildPrefix) {
  Status unbuilt = baseURLFault(p);
  if (!unbuilt.failed()) unbuilt = requestFault(s, r);
  if (unbuilt.failed()) return wrap(buildPrefix, std::move(*unbuilt));
  return sendRefusal(s, r);
}

std::string buildPrefix(const std::string& method) { return "new " + method + " request: "; }

// `status`, when given, gets the answer's status (0 when none came).
Result<HttpResponse> call(const Platform& p, Session& s, const std::string& method, const RequestPath& path,
                          std::optional<std::string_view> body = std::nullopt, int* status = nullptr) {
  HttpRequest r = request(p, method, path, body);
  if (Status failed = unsent(p, s, r, buildPrefix(method)); failed.failed()) return std::move(*failed);
  Result<HttpResponse> o = advised(p, exchange(s, p.client, r));
  if (status != nullptr) *status = o ? o->status : 0;
  return answered(p, method, path, std::move(o));
}

// A GET's answer decoded into `target`: "decode GET <path>: %w".
template <class T, class... Store>
Status decodeGot(const RequestPath& path, Result<HttpResponse> r, T& target, Store&... store) {
  if (!r) return std::move(r).error();
  if (Status failed = decode(std::move(r->body), store..., target); failed.failed())
    return wrap("decode GET " + path.shown + ": ", std::move(*failed));
  return {};
}

template <class T>
Result<T> get(const Platform& p, Session& s, const RequestPath& path) {
  T target;
  if (Status failed = decodeGot(path, call(p, s, "GET", path), target, s.bodies); failed.failed())
    return std::move(*failed);
  return target;
}

// A list, read as its body arrives, beside the transfer: only the text its
// records keep stays.
template <class R>
Result<List<R>> getList(const Platform& p, Session& s, const RequestPath& path, ElementSink<R>* sink) {
  List<R> target;
  ListReader<R> reader(s.bodies, target, sink, s.listThreads);
  BackgroundReader background(reader);
  HttpRequest r = request(p, "GET", path, std::nullopt);
  r.reader = s.listThreads ? static_cast<BodyReader*>(&background) : &reader;
  if (Status failed = unsent(p, s, r, buildPrefix("GET")); failed.failed()) return std::move(*failed);
  Result<HttpResponse> answer = answered(p, "GET", path, advised(p, exchange(s, p.client, r)));
  if (!answer) return std::move(answer).error();
  PaddedBytes rest(std::move(answer->body));
  if (s.listThreads) rest = background.finish(std::move(rest));
  Status failed = reader.finish(std::move(rest));
  s.lastList = reader.counts();
  s.lastList.piecesOnThread = background.piecesOnThread();
  s.lastList.peakHeld = background.peakHeld();
  if (failed.failed()) return wrap("decode GET " + path.shown + ": ", std::move(*failed));
  return target;
}

// An exchange whose answer only matters for its status.
Status sent(const Platform& p, Session& s, const std::string& method, Result<RequestPath> path,
            int* status = nullptr) {
  if (!path) return std::move(path).error();
  Result<HttpResponse> r = call(p, s, method, *path, std::nullopt, status);
  if (!r) return std::move(r).error();
  return {};
}

// Each request in flight may hold a socket and, while it looks its host up,
// the resolver's pair; some descriptors stay free for everything else (the
// files TLS reads, the run's own output).
constexpr size_t descriptorsPerLane = 3;
constexpr size_t descriptorsKept = 8;

int lanesTheDescriptorsAllow() {
  size_t free = freeDescriptors();
  size_t lanes = free > descriptorsKept ? (free - descriptorsKept) / descriptorsPerLane : 0;
  return static_cast<int>(std::clamp<size_t>(lanes, 1, std::numeric_limits<int>::max()));
}

Result<RequestPath> delegationsPath(std::string_view workspaceID) {
  return idPath("/workspaces/", "workspace-id", workspaceID, "/delegations");
}

// One exchange for BaseURL + path, failures to build or send as the transport
// words them, whatever the status.
Result<HttpResponse> plainCall(const Platform& p, Session& s, const std::string& method,
                               const RequestPath& path, std::optional<std::string_view> body) {
  HttpRequest r = request(p, method, path, body);
  if (Status failed = unsent(p, s, r, ""); failed.failed()) return std::move(*failed);
  return advised(p, exchange(s, p.client, r));
}

// A raw endpoint's small object of text members: a POST of `encoded` to `path`,
// its answer read into `fields`.
Status postForText(const Platform& p, Session& s, const RequestPath& path, Result<std::string> encoded,
                   std::span<const TextField> fields) {
  if (!encoded) return std::move(encoded).error();
  Result<HttpResponse> r = plainCall(p, s, "POST", path, *encoded);
  if (!r) return std::move(r).error();
  if (r->status >= 400) return statusFailure(p, std::move(*r));
  if (r->readFailure.failed()) return std::move(*r->readFailure);
  if (Status failed = decodeTextRecord(r->body, fields); failed.failed())
    return wrap("parse response: ", std::move(*failed));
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

}  // namespace

Result<List<Workspace>> Platform::ListWorkspaces(ElementSink<Workspace>* sink) const {
  return getList<Workspace>(*this, session_, "/workspaces", sink);
}

Result<Workspace> Platform::GetWorkspace(std::string_view id) const {
  Result<RequestPath> path = idPath("/workspaces/", "workspace-id", id);
  if (!path) return std::move(path).error();
  return get<Workspace>(*this, session_, *path);
}

WorkspaceLook Platform::LookAtWorkspace(std::string_view id) const {
  using enum WorkspaceLook::Answer;
  WorkspaceLook look;
  Result<RequestPath> path = idPath("/workspaces/", "workspace-id", id);
  if (!path) {
    look.failure = std::move(path).error();
    return look;
  }
  // As `call`, keeping the status that the failure's wording folds in, and
  // the head for its Retry-After.
  HttpRequest r = request(*this, "GET", *path, std::nullopt);
  r.keepHead = true;
  if (Status failed = unsent(*this, session_, r, buildPrefix("GET")); failed.failed()) {
    look.failure = std::move(failed);
    return look;
  }
  Result<HttpResponse> o = advised(*this, exchange(session_, client, r));
  const int status = o ? o->status : 0;
  const bool cut = o && status < 400 && o->readFailure.failed();
  if (cut) look.busyReason = o->readFailure->message();
  if (o) look.retryAfter = retryAfter(o->head, std::time(nullptr));
  const bool nothing = o && status < 400 && !cut && trim(o->body) == "null";
  Workspace target;
  look.failure = decodeGot(*path, answered(*this, "GET", *path, std::move(o)), target, session_.bodies);
  if (!look.failure.failed() && nothing) {
    look.answer = null;
    look.failure = Error("GET " + redactedURL(BaseURL + path->shown) +
                         ": answered null, not a workspace record");
  } else if (!look.failure.failed()) {
    look.answer = record;
    look.workspace = target;
  } else if (status == 404) {
    look.answer = notFound;
  } else if (status == 429 || status == 502 || status == 503 || status == 504) {
    look.answer = busy;
    look.busyReason = "HTTP " + std::to_string(status);
  } else if (cut || look.failure->transient()) {
    look.answer = busy;
    // The transport's reason, after the URL it names once more.
    if (!cut) {
      const std::string text = look.failure->message();
      const size_t after = text.find("\": ");
      look.busyReason = after == std::string::npos ? text : text.substr(after + 3);
    }
  }
  if (look.answer != busy) look.retryAfter.reset();
  return look;
}

Result<Workspace> Platform::CreateWorkspace(const CreateWorkspaceRequest& req) const {
  const RequestPath path = "/workspaces";
  Result<std::string> encoded = text::jsonText([&](text::JsonWriter& w) { encode(w, req); });
  if (!encoded) return wrap("marshal POST body: ", std::move(encoded).error());
  Result<HttpResponse> r = call(*this, session_, "POST", path, *encoded);
  if (!r) return std::move(r).error();
  Workspace created;
  if (Status failed = decode(std::move(r->body), session_.bodies, created); failed.failed())
    return wrap("decode POST " + path.shown + " response: ", std::move(*failed));
  return created;
}

Status Platform::DeleteWorkspace(std::string_view id, bool* notFound) const {
  int status = 0;
  Status failed = sent(*this, session_, "DELETE", idPath("/workspaces/", "workspace-id", id, "?confirm=true"),
                       &status);
  if (notFound != nullptr) *notFound = failed.failed() && status == 404;
  return failed;
}

Status Platform::RestartWorkspace(std::string_view id) const {
  return sent(*this, session_, "POST", idPath("/workspaces/", "workspace-id", id, "/restart"));
}

Result<List<Agent>> Platform::ListAgents(ElementSink<Agent>* sink) const {
  return getList<Agent>(*this, session_, "/agents", sink);
}

Result<List<Agent>> Platform::ListWorkspaceAgents(std::string_view workspaceID,
                                                  ElementSink<Agent>* sink) const {
  Result<RequestPath> path = idPath("/workspaces/", "workspace-id", workspaceID, "/agents");
  if (!path) return std::move(path).error();
  return getList<Agent>(*this, session_, *path, sink);
}

Result<Agent> Platform::GetAgent(std::string_view id) const {
  Result<RequestPath> path = idPath("/agents/", "agent-id", id);
  if (!path) return std::move(path).error();
  return get<Agent>(*this, session_, *path);
}

Result<PlatformHealth> Platform::Health() const { return get<PlatformHealth>(*this, session_, "/health"); }

Result<AuditResult> Platform::AuditWorkspaces(bool withAgents) const {
  AuditResult out;
  Result<List<Workspace>> workspaces = ListWorkspaces();
  if (!workspaces) return wrap("audit workspaces: ", std::move(workspaces).error());
  out.workspaces = std::move(*workspaces);
  if (!withAgents) return out;
  Result<List<Agent>> agents = ListAgents();
  if (!agents) return wrap("audit agents: ", std::move(agents).error());
  out.agents = std::move(*agents);
  return out;
}

Result<List<Agent>> Platform::GetPeers(std::string_view workspaceID, ElementSink<Agent>* sink) const {
  Result<RequestPath> path = idPath("/registry/", "workspace-id", workspaceID, "/peers");
  if (!path) return std::move(path).error();
  return getList<Agent>(*this, session_, *path, sink);
}

namespace {

// GetDelegationsEach; with `agents`, the agent list is asked too, as the first
// request on the same lanes, and `agentsFailed` tells how it went.
void delegationsEach(const Platform& p, Session& s, std::span<const std::string_view> workspaceIDs,
                     int parallel, const Platform::DelegationsAt& each, List<Agent>* agents,
                     Status* agentsFailed) {
  // An ID that makes no path fails alone, sending nothing.
  struct Sent {
    size_t index;
    RequestPath path;
    bool agents = false;
  };
  std::vector<Sent> sent;
  if (agents) sent.push_back({0, "/agents", true});
  for (size_t i = 0; i < workspaceIDs.size(); ++i) {
    Result<RequestPath> path = delegationsPath(workspaceIDs[i]);
    if (path)
      sent.push_back({i, std::move(*path)});
    else
      each(i, std::move(path).error());
  }
  auto settle = [&](const Sent& one, Result<HttpResponse> answer) {
    if (one.agents) {
      *agentsFailed = decodeGot(one.path, std::move(answer), *agents, s.bodies);
      return;
    }
    DelegationCount target;
    Status failed = decodeGot(one.path, std::move(answer), target);
    if (failed.failed())
      each(one.index, std::move(*failed));
    else
      each(one.index, target);
  };
  std::erase_if(sent, [&](const Sent& one) {
    Status failed = unsent(p, s, request(p, "GET", one.path, std::nullopt), buildPrefix("GET"));
    if (failed.failed()) settle(one, std::move(*failed));
    return failed.failed();
  });
  // A request that failed for want of a descriptor or memory of this process's
  // own is not the platform's failure: it goes again once the round is over,
  // with half as many in flight, until one at a time is all there is.
  int lanes = std::clamp(parallel, 1, lanesTheDescriptorsAllow());
  while (!sent.empty()) {
    std::vector<Sent> again;
    auto requestAt = [&](size_t k) { return request(p, "GET", sent[k].path, std::nullopt); };
    auto done = [&](size_t k, Result<HttpResponse> o, bool localShortage) {
      if (localShortage && lanes > 1)
        again.push_back(std::move(sent[k]));
      else
        settle(sent[k], answered(p, "GET", sent[k].path, std::move(o)));
    };
    exchangeEach(s, p.client, sent.size(), requestAt, lanes, done);
    sent = std::move(again);
    lanes = std::max(lanes / 2, 1);
  }
}

}  // namespace

void Platform::GetDelegationsEach(std::span<const std::string_view> workspaceIDs, int parallel,
                                  const DelegationsAt& each) const {
  delegationsEach(*this, session_, workspaceIDs, parallel, each, nullptr, nullptr);
}

Result<List<Agent>> Platform::ListAgentsAlongside(std::span<const std::string_view> workspaceIDs,
                                                  int parallel, const DelegationsAt& each) const {
  List<Agent> agents;
  Status failed;
  delegationsEach(*this, session_, workspaceIDs, parallel, each, &agents, &failed);
  if (failed.failed()) return wrap("audit agents: ", std::move(*failed));
  return agents;
}

Result<DelegationReceipt> Platform::Delegate(std::string_view workspaceID, std::string_view targetID,
                                             std::string_view task) const {
  DelegationReceipt out;
  const TextField fields[] = {{"delegation_id", &out.DelegationID}, {"status", &out.Status}};
  Result<RequestPath> path = idPath("/workspaces/", "workspace-id", workspaceID, "/delegate");
  if (!path) return std::move(path).error();
  if (Status failed = postForText(*this, session_, *path, pairText("target_id", targetID, "task", task),
                                  fields);
      failed.failed()) {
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
  if (Status failed = postForText(*this, session_, *path, pairText("agent_id", agentID, "message", message),
                                  fields);
      failed.failed()) {
    return std::move(*failed);
  }
  return out;
}

Result<std::string> Platform::RawHealth() const {
  Result<HttpResponse> r = plainCall(*this, session_, "GET", "/health", std::nullopt);
  if (!r) return std::move(r).error();
  if (r->readFailure.failed()) return std::move(*r->readFailure);
  return std::move(r->body);
}

Result<RawAnswer> Platform::Send(RawRequest raw) const {
  bool absolute = raw.target.find("://") != std::string::npos &&
                  raw.target.find_first_of("/?#") > raw.target.find("://");
  if (absolute && !sameOrigin(session_, raw.target, BaseURL))
    return Error("refusing " + redactedURL(raw.target) + ": not the origin of the base URL " +
                 shownBaseURL());
  std::string_view path = raw.target;
  if (path.starts_with('/')) path.remove_prefix(1);
  HttpRequest request{raw.method, absolute ? raw.target : BaseURL + "/" + std::string(path),
                      std::move(raw.body)};
  request.keepHead = raw.keepHead;
  if (Status fault = requestFault(session_, request); fault.failed())
    return wrap(buildPrefix(raw.method), std::move(*fault));
  if (Status refused = sendRefusal(session_, request); refused.failed()) return std::move(*refused);
  const std::string where = raw.method + " " + redactedURL(request.url) + ": ";
  Result<HttpResponse> o = advised(*this, exchange(session_, client, std::move(request)));
  if (!o) return wrap(where, std::move(o).error());
  RawAnswer out{o->status, std::move(o->head), std::move(o->body), {}};
  if (out.status >= 400)
    out.failure = Error(where + "HTTP " + std::to_string(out.status) +
                        (out.status == 404 && !absolute ? slashAdvice(*this) : ""));
  else if (o->readFailure.failed())
    out.failure = wrap(where, std::move(*o->readFailure));
  return out;
}

Status Platform::CheckAccess(int* status) const {
  Result<HttpResponse> r = call(*this, session_, "GET", "/workspaces", std::nullopt, status);
  if (!r) return std::move(r).error();
  return {};
}

std::string Platform::shownBaseURL() const { return redactedURL(BaseURL); }

std::span<const std::string_view> knownPaths() {
  static constexpr std::string_view paths[] = {
      "/health",
      "/workspaces",
      "/workspaces/{workspace-id}",
      "/workspaces/{workspace-id}/agents",
      "/workspaces/{workspace-id}/delegations",
      "/workspaces/{workspace-id}/restart",
      "/workspaces/{workspace-id}/delegate",
      "/workspaces/{workspace-id}/a2a",
      "/registry/{workspace-id}/peers",
      "/agents",
      "/agents/{agent-id}",
  };
  return paths;
}

}  // namespace tarn::client
