#pragma once
// The platform's HTTP interface over a `State`: every endpoint tarn calls, with
// JSON answers written by tarn's own encoder.

#include <httplib.h>

#include <string>
#include <vector>

#include "agent_talk.h"
#include "state.h"
#include "trouble.h"

namespace demo {

// How long every answer is held back, to play a platform far away: `ms`, give
// or take up to `jitterMs` drawn evenly for each request.
struct Latency {
  int ms = 0;
  int jitterMs = 0;
};

struct RouteOptions {
  std::string version = "1.0.0-demo";
  bool gzip = false;  // compress answers for clients that accept it
  Latency latency = {};
  // When not empty, every route answers 401 with a JSON error unless
  // "Authorization: Bearer <one of them>" comes with the request.
  std::vector<std::string> tokens = {};
  Trouble trouble = {};
  AgentTalk agents = {};
};

// The routes keep `state` and what they need of `options` for as long as the
// server serves.
void addRoutes(httplib::Server& server, State& state, RouteOptions options = {});

}  // namespace demo
