#pragma once
// The platform's HTTP interface over a `State`: every endpoint tarn calls, with
// JSON answers written by tarn's own encoder.

#include <httplib.h>

#include <string>
#include <vector>

#include "state.h"

namespace demo {

// How long every answer is held back, to play a platform far away: `ms`, give
// or take up to `jitterMs` drawn evenly for each request.
struct Latency {
  int ms = 0;
  int jitterMs = 0;
};

// `gzip`: compress answers for clients that accept it. With `tokens`, every
// route answers 401 with a JSON error unless "Authorization: Bearer <one of
// them>" comes with the request.
void addRoutes(httplib::Server& server, State& state, const std::string& version, bool gzip,
               Latency latency = {}, std::vector<std::string> tokens = {});

}  // namespace demo
