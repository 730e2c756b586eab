#pragma once
// The platform's HTTP interface over a `State`: every endpoint tarn calls, with
// JSON answers written by tarn's own encoder.

#include <httplib.h>

#include "state.h"

namespace demo {

// `gzip`: compress answers for clients that accept it.
void addRoutes(httplib::Server& server, State& state, const std::string& version, bool gzip);

}  // namespace demo
