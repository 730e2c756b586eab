/*
 * Ties the platform's HTTP paths to State and turns its records into JSON. A request first passes
 * the pre-routing handler, if one is installed, which may fail it, reject its token or delay it;
 * the matching route then reads the path and body, calls State and answers through reply or a
 * helper built on it. The two full lists go another way: their encoded text is kept by version and
 * shared between answers.
 */
#include "routes.h"

#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <thread>

#include "client/encode.h"
#include "shared_answer.h"
#include "text/json_writer.h"

namespace demo {

namespace {

// Answers with the JSON that `write` produces.
template <class Write>
void reply(httplib::Response& res, int status, Write&& write) {
  // `write` runs before this function returns, which is why callers can pass lambdas that capture
  // their locals by reference.
  tarn::StringSink sink;
  tarn::text::JsonWriter w(sink);
  write(w);
  (void)w.finish();  // a string sink does not fail
  res.status = status;
  res.body = std::move(sink.data);
  res.set_header("Content-Type", "application/json");
}

// Returns void so that a handler can answer and leave in one statement, `return replyError(...)`.
void replyError(httplib::Response& res, int status, const std::string& message) {
  reply(res, status, [&](tarn::text::JsonWriter& w) {
    w.beginObject();
    w.key("error");
    w.string(message);
    w.endObject();
  });
}

// What became of a workspace: {"status":…,"id":…}.
void replyStatus(httplib::Response& res, std::string_view status, const std::string& wsID) {
  reply(res, 200, [&](tarn::text::JsonWriter& w) {
    w.beginObject();
    w.key("status");
    w.string(status);
    w.key("id");
    w.string(wsID);
    w.endObject();
  });
}

// Needs a tarn::client::encode for T; delegations have none in use here and go through
// encodeDelegation. An empty vector becomes [].
template <class T>
void encodeList(tarn::text::JsonWriter& w, const std::vector<T>& items) {
  w.beginArray();
  for (const T& item : items) tarn::client::encode(w, item);
  w.endArray();
}

template <class T>
void replyList(httplib::Response& res, const std::vector<T>& items) {
  reply(res, 200, [&](tarn::text::JsonWriter& w) { encodeList(w, items); });
}

void encodeDelegation(tarn::text::JsonWriter& w, const Delegation& d) {
  w.beginObject();
  // Holds pointers into `d`, so no string is copied. The members are written in the order of this
  // table.
  const std::pair<const char*, const std::string*> members[] = {
      {"delegation_id", &d.ID}, {"source_id", &d.SourceID}, {"target_id", &d.TargetID},
      {"task", &d.Task},        {"status", &d.Status},      {"created_at", &d.CreatedAt}};
  for (const auto& [key, value] : members) {
    w.key(key);
    w.string(*value);
  }
  w.endObject();
}

// The request body as a JSON object, or an answer of 400 and nothing.
class Body {
 public:
  // After false the 400 is already in `res` and the handler only has to return. Valid JSON of
  // another kind fails too: "[1]" parses, but asking for it as an object gives an error.
  bool parse(const httplib::Request& req, httplib::Response& res) {
    simdjson::error_code e = parser_.parse(req.body).get(object_);
    if (e) replyError(res, 400, "request body must be a JSON object");
    return !e;
  }
  // A missing key and a value of another type both read as empty, so {"name": 5} gives "" for
  // "name". The view points into the parser's memory, hence the copy.
  std::string text(const char* key) {
    std::string_view v;
    return object_[key].get(v) ? std::string() : std::string(v);
  }
  // Like text, with 0 for what is missing or not an integer: "2" in quotes gives 0.
  int64_t integer(const char* key) {
    int64_t v = 0;
    return object_[key].get(v) ? 0 : v;
  }

 private:
  // object_ refers to memory that the parser owns, so the two stay together, and object_ may be
  // read only after parse has returned true.
  simdjson::dom::parser parser_;
  simdjson::dom::object object_;
};

// The server library compresses for every client that asks; without the
// request's offer it sends answers as they are. The request it routes is its
// own mutable object, handed over as const only by the handler's signature.
void refuseCompression(const httplib::Request& req) {
  const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
}

// Sleeps `ms` give or take `jitterMs`, drawn evenly.
void holdBack(int ms, int jitterMs) {
  // One generator for each thread, seeded on its first use, so that workers draw without a lock.
  thread_local std::minstd_rand random(std::random_device{}());
  // The distribution requires its lower bound not to exceed the upper, so jitterMs must not be
  // negative.
  std::uniform_int_distribution<int> jitter(-jitterMs, jitterMs);
  // The jitter can be larger than the delay: with 10 and 30, a draw of -30 makes -20, which
  // becomes no sleep.
  std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, ms + jitter(random))));
}

// Answers as a platform in trouble when the request is struck.
bool struck(TroubleMaker& trouble, const httplib::Request& req, httplib::Response& res) {
  // True means that the answer is settled and the request must go no further.
  switch (trouble.strike()) {
    case Strike::none: return false;
    case Strike::tooMany:
      res.set_header("Retry-After", "1");  // the next second of the limit begins within one
      replyError(res, 429, "rate limit exceeded");
      return true;
    case Strike::badGateway: replyError(res, 502, "bad gateway"); return true;
    case Strike::reset:
      resetConnection(req);
      res.status = 502;  // never sent: the connection is gone
      return true;
  }
  return false;
}

}  // namespace

// Handlers run long after this function has returned. Those that capture with [&] use only
// `state`, which refers to the caller's object and must outlive the server's work; a local or a
// part of `options` captured that way would dangle. What a handler needs from `options` is
// therefore copied or moved into it.
void addRoutes(httplib::Server& server, State& state, RouteOptions options) {
  const bool gzip = options.gzip;
  const Latency latency = options.latency;
  // Shared, so that copies of the handler keep using one TroubleMaker.
  auto trouble = std::make_shared<TroubleMaker>(options.trouble, state);
  // With gzip on and no delay, token or trouble set there is nothing to do before routing, and no
  // handler is installed. Gzip being off is itself a reason for one, as it has to remove the
  // client's offer.
  if (!gzip || latency.ms > 0 || latency.jitterMs > 0 || !options.tokens.empty() || trouble->any()) {
    server.set_pre_routing_handler([gzip, latency, trouble, tokens = std::move(options.tokens)](
                                       const httplib::Request& req, httplib::Response& res) {
      // Comes before the token check, so a request with a wrong token can be struck too.
      if (trouble->any() && struck(*trouble, req, res)) return httplib::Server::HandlerResponse::Handled;
      if (!tokens.empty()) {
        const std::string sent = req.get_header_value("Authorization");
        // The whole header value is compared, case included: for the token "a", "Bearer a" passes
        // and "bearer a" gets 401. One match among the tokens is enough.
        if (std::none_of(tokens.begin(), tokens.end(),
                         [&](const std::string& t) { return sent == "Bearer " + t; })) {
          replyError(res, 401, sent.empty() ? "authentication required" : "invalid token");
          return httplib::Server::HandlerResponse::Handled;
        }
      }
      if (!gzip) refuseCompression(req);
      if (latency.ms > 0 || latency.jitterMs > 0) holdBack(latency.ms, latency.jitterMs);
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }

  server.Get("/health", [&state, version = options.version](const httplib::Request&, httplib::Response& res) {
    std::string uptime = state.uptime();  // the record only points at it
    tarn::client::PlatformHealth h{"ok", version, uptime, "ok"};
    reply(res, 200, [&](tarn::text::JsonWriter& w) { tarn::client::encode(w, h); });
  });

  // The lists are encoded where they lie, under the state's lock, and sent after it.
  auto workspaces = std::make_shared<EncodedList>();
  server.Get("/workspaces", [&state, workspaces](const httplib::Request& req, httplib::Response& res) {
    // Holds a share of the encoded list beyond the lock, so a slow client does not hold up changes
    // to the state.
    std::shared_ptr<const SharedAnswer> answer;
    state.readWorkspaces([&](const std::vector<Workspace>& all, uint64_t at) {
      answer = workspaces->at(at, [&](tarn::text::JsonWriter& w) { encodeList(w, all); });
    });
    send(req, res, std::move(answer));
  });

  server.Post("/workspaces", [&](const httplib::Request& req, httplib::Response& res) {
    Body body;
    if (!body.parse(req, res)) return;
    // The values are matched by position, so their order must follow the fields of
    // CreateWorkspaceRequest. Keys left out arrive as empty strings, and the tier as 0.
    CreateWorkspaceRequest create{body.text("name"),         body.text("role"),      body.text("template"),
                                  body.integer("tier"),      body.text("parent_id"), body.text("runtime"),
                                  body.text("workspace_dir")};
    Workspace made;
    if (state.create(create, made) != Outcome::Done) return replyError(res, 400, "name is required");
    reply(res, 201, [&](tarn::text::JsonWriter& w) { tarn::client::encode(w, made); });
  });

  server.Get(R"(/workspaces/([^/]+))", [&](const httplib::Request& req, httplib::Response& res) {
    // The pattern must match the whole path and its group takes no slash, so longer paths such as
    // /workspaces/x/agents do not end up here.
    auto w = state.workspace(req.matches.str(1));
    if (!w) return replyError(res, 404, "workspace not found");
    reply(res, 200, [&](tarn::text::JsonWriter& jw) { tarn::client::encode(jw, *w); });
  });

  server.Delete(R"(/workspaces/([^/]+))", [&](const httplib::Request& req, httplib::Response& res) {
    // Deleting takes an explicit confirmation, so a stray request cannot.
    if (req.get_param_value("confirm") != "true") return replyError(res, 400, "add ?confirm=true to delete");
    std::string wsID = req.matches.str(1);
    if (state.remove(wsID) != Outcome::Done) return replyError(res, 404, "workspace not found");
    replyStatus(res, "deleted", wsID);
  });

  server.Post(R"(/workspaces/([^/]+)/restart)", [&](const httplib::Request& req, httplib::Response& res) {
    std::string wsID = req.matches.str(1);
    if (state.restart(wsID) != Outcome::Done) return replyError(res, 404, "workspace not found");
    // The word is fixed, not read back from the workspace.
    replyStatus(res, "restarting", wsID);
  });

  server.Get(R"(/workspaces/([^/]+)/agents)", [&](const httplib::Request& req, httplib::Response& res) {
    std::vector<Agent> agents;
    if (state.workspaceAgents(req.matches.str(1), agents) != Outcome::Done) {
      return replyError(res, 404, "workspace not found");
    }
    replyList(res, agents);
  });

  server.Get(R"(/registry/([^/]+)/peers)", [&](const httplib::Request& req, httplib::Response& res) {
    std::vector<Agent> agents;
    if (state.peers(req.matches.str(1), agents) != Outcome::Done)
      return replyError(res, 404, "workspace not found");
    replyList(res, agents);
  });

  server.Get(R"(/workspaces/([^/]+)/delegations)", [&](const httplib::Request& req, httplib::Response& res) {
    std::vector<Delegation> list;
    if (state.delegations(req.matches.str(1), list) != Outcome::Done) {
      return replyError(res, 404, "workspace not found");
    }
    reply(res, 200, [&](tarn::text::JsonWriter& w) {
      w.beginArray();
      for (const Delegation& d : list) encodeDelegation(w, d);
      w.endArray();
    });
  });

  server.Post(R"(/workspaces/([^/]+)/delegate)", [&](const httplib::Request& req, httplib::Response& res) {
    Body body;
    if (!body.parse(req, res)) return;
    Delegation made;
    // An unknown workspace in the path is a 404, while an unknown target named in the body is a
    // 400. Only Done gets past the switch.
    switch (state.delegate(req.matches.str(1), body.text("target_id"), body.text("task"), made)) {
      case Outcome::NotFound: return replyError(res, 404, "workspace not found");
      case Outcome::Invalid: return replyError(res, 400, "target workspace not found");
      case Outcome::Done: break;
    }
    reply(res, 202, [&](tarn::text::JsonWriter& w) {
      w.beginObject();
      w.key("delegation_id");
      w.string(made.ID);
      w.key("status");
      w.string(made.Status);
      w.endObject();
    });
  });

  server.Post(R"(/workspaces/([^/]+)/a2a)", [&state, talk = std::move(options.agents)](
                                                const httplib::Request& req, httplib::Response& res) {
    Body body;
    if (!body.parse(req, res)) return;
    std::string wsID = req.matches.str(1);
    // Both lookups come before the pause, so a wrong workspace or agent is answered without the
    // thinking time.
    if (!state.workspace(wsID)) return replyError(res, 404, "workspace not found");
    auto agent = state.agentOf(wsID, body.text("agent_id"));
    if (!agent) return replyError(res, 404, "agent not found in this workspace");
    std::string message = body.text("message");
    const int thinking = static_cast<int>(talk.thinking.count());
    // The quarter is an integer division: 2000 ms sleeps between 1500 and 2500, and below 4 ms
    // there is no variation. This adds to any latency from the pre-routing handler.
    if (thinking > 0) holdBack(thinking, thinking / 4);
    const bool fails = std::find(talk.failing.begin(), talk.failing.end(), agent->ID) != talk.failing.end();
    reply(res, 200, [&](tarn::text::JsonWriter& w) {
      w.beginObject();
      // A failing agent still answers with status 200; the client can tell only by the key,
      // "error" in place of "result".
      w.key(fails ? "error" : "result");
      w.string(fails ? agentFailure(agent->Name) : agentAnswer(agent->Name, message, talk.words));
      w.endObject();
    });
  });

  // Kept apart from the one for workspaces: the encoded text is looked up by version number alone,
  // so sharing one object could mix up the two lists.
  auto agents = std::make_shared<EncodedList>();
  server.Get("/agents", [&state, agents](const httplib::Request& req, httplib::Response& res) {
    std::shared_ptr<const SharedAnswer> answer;
    state.readAgents([&](const std::vector<Agent>& all, uint64_t at) {
      answer = agents->at(at, [&](tarn::text::JsonWriter& w) { encodeList(w, all); });
    });
    send(req, res, std::move(answer));
  });

  server.Get(R"(/agents/([^/]+))", [&](const httplib::Request& req, httplib::Response& res) {
    auto a = state.agent(req.matches.str(1));
    if (!a) return replyError(res, 404, "agent not found");
    reply(res, 200, [&](tarn::text::JsonWriter& w) { tarn::client::encode(w, *a); });
  });

  // Unknown paths and methods get a JSON answer like every other failure.
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // The server calls this for error statuses set by the routes as well. Without the check for a
    // body, "workspace not found" would be overwritten with "not found".
    if (res.body.empty()) replyError(res, res.status, res.status == 404 ? "not found" : "request failed");
  });
}

}  // namespace demo
