#pragma once
// What a platform in trouble does, on request, so that what tarn does there can
// be seen: past a number of requests a second it answers 429 with Retry-After,
// and a share of its answers fail, as a 502 or a connection reset.

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <mutex>

#include "state.h"

namespace demo {

struct Trouble {
  int perSecond = 0;  // the most requests answered in a second of the clock; 0: no limit
  // The share of answers that fail, spread evenly: every second one with 0.5.
  // They fail in turn as a 502 and as a connection reset.
  double flaky = 0;
};

// What becomes of a request.
enum class Strike { none, tooMany, badGateway, reset };

class TroubleMaker {
 public:
  TroubleMaker(Trouble trouble, const State& clock) : trouble_(trouble), clock_(clock) {}
  bool any() const { return trouble_.perSecond > 0 || trouble_.flaky > 0; }
  Strike strike();

 private:
  const Trouble trouble_;
  const State& clock_;
  std::mutex mu_;
  int64_t second_ = -1;
  int answeredThisSecond_ = 0;
  int64_t answered_ = 0;
  int64_t failed_ = 0;
};

// Drops the request's connection with a reset, as a proxy that crashed would.
// The descriptor stays the server library's to close; what it writes there fails.
void resetConnection(const httplib::Request& req);

}  // namespace demo
