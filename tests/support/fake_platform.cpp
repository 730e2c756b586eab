/*
 * Answers HTTP requests inside the test process from tables keyed by "METHOD target". The
 * constructor gives a TestServer a handler that looks up the request, copies the reply chosen for
 * it and renders it into the raw head and body to send. Tests fill the tables from their own
 * thread while the server's threads read them, so both sides take the mutex in State. Recorded
 * requests and connection counts come from the server itself.
 */
#include "support/fake_platform.h"

#include <zlib.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "support/test_server.h"

namespace tarn::testing {

std::string gzipped(const std::string& data) {
  z_stream zs{};
  // Adding 16 to the 15 window bits makes zlib write a gzip header and trailer instead of its own.
  deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // Room for the worst case, so that a single deflate call can finish the stream; total_out then
  // cuts the string to what was written.
  std::string out(deflateBound(&zs, data.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

namespace {

RawReply render(const Reply& reply) {
  RawReply raw;
  raw.body = reply.gzip ? gzipped(reply.body) : reply.body;
  // The head is left without a final line break: the server adds that, and any Connection header,
  // when it sends.
  raw.head = statusLine(reply.status);
  if (reply.gzip) raw.head += "\r\nContent-Encoding: gzip";
  // Counted after compression, since the length covers the bytes as sent.
  raw.head += "\r\nContent-Length: " + std::to_string(raw.body.size());
  for (const auto& [k, v] : reply.headers) raw.head += "\r\n" + k + ": " + v;
  raw.headDelayMs = reply.headDelayMs;
  raw.bodyDelayMs = reply.delayMs;
  raw.closeMidBody = reply.closeMidBody;
  raw.reset = reply.reset;
  return raw;
}

}  // namespace

struct FakePlatform::State {
  std::mutex mu;
  std::map<std::string, Reply> routes;                                     // "METHOD target"
  std::map<std::string, std::pair<std::vector<Reply>, size_t>> sequences;  // replies, requests so far
  std::unique_ptr<TestServer> server;
};

FakePlatform::FakePlatform() : state_(std::make_unique<State>()) {
  // The handler keeps this plain pointer, which stays good because the destructor ends the server
  // before State goes.
  State* st = state_.get();
  st->server = std::make_unique<TestServer>([st](const Recorded& req) {
    std::unique_lock lock(st->mu);
    const std::string key = req.method + " " + req.target;
    auto it = st->routes.find(key);
    Reply reply = it != st->routes.end()
                      ? it->second
                      : Reply{404, "404 page not found\n", {{"Content-Type", "text/plain; charset=utf-8"}}};
    // A sequence wins over a plain route with the same key.
    if (auto seq = st->sequences.find(key); seq != st->sequences.end()) {
      auto& [replies, seen] = seq->second;
      // With two replies, successive requests get index 0, 1, 1 and so on: the count goes on, the
      // index stops at the last.
      reply = replies[std::min(seen++, replies.size() - 1)];
    }
    // The reply is a copy by now, so compressing it holds up no other request.
    lock.unlock();
    return render(reply);
  });
}

FakePlatform::~FakePlatform() {
  // The server's threads read the routes: stop them first.
  state_->server.reset();
}

int FakePlatform::port() const { return state_->server->port(); }
std::string FakePlatform::url() const { return "http://127.0.0.1:" + std::to_string(port()); }

void FakePlatform::on(std::string method, std::string target, Reply reply) {
  std::lock_guard lock(state_->mu);
  // Left in place, an older sequence would go on answering instead of the new route.
  state_->sequences.erase(method + " " + target);
  state_->routes[method + " " + target] = std::move(reply);
}

void FakePlatform::onEach(std::string method, std::string target, std::vector<Reply> replies) {
  std::lock_guard lock(state_->mu);
  state_->sequences[method + " " + target] = {std::move(replies), 0};
}

void FakePlatform::redirect(std::string method, std::string target, int status, std::string location) {
  on(std::move(method), std::move(target), Reply{status, "", {{"Location", std::move(location)}}});
}

std::vector<Recorded> FakePlatform::requests() const { return state_->server->requests(); }
int FakePlatform::connections() const { return state_->server->connections(); }
int FakePlatform::peakInFlight() const { return state_->server->peakInFlight(); }

}  // namespace tarn::testing
