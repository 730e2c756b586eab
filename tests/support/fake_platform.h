#pragma once
// A programmable platform in the test process: an HTTP/1.1 server on 127.0.0.1
// with a random port that answers from a table of routes and records every
// request exactly as it arrived (headers and body bytes unchanged).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarn::testing {

struct Reply {
  int status = 200;
  std::string body = {};
  // Extra response headers, sent in this order after the server's own.
  std::vector<std::pair<std::string, std::string>> headers = {};
  bool gzip = false;          // send `body` gzip-encoded, with "Content-Encoding: gzip"
  int delayMs = 0;            // wait this long after the head before the body
  int headDelayMs = 0;        // wait this long before the head
  bool closeMidBody = false;  // announce the whole length, send half, close
  bool reset = false;         // answer nothing: reset the connection
};

struct Recorded {
  std::string method;
  std::string target;                                        // path and query exactly as received
  std::string version;                                       // "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
  std::string body;
  // The first header of that name, ignoring letter case.
  std::optional<std::string> header(std::string_view name) const;
};

class FakePlatform {
 public:
  FakePlatform();
  ~FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  std::string url() const;  // "http://127.0.0.1:<port>"
  int port() const;

  // Exact method and target (path with query); a later call replaces the route
  // and any sequence of replies for it.
  // Unmatched requests get 404 "404 page not found\n".
  void on(std::string method, std::string target, Reply reply);
  // The n-th request to arrive for the route gets replies[n]; the last one
  // answers every request after that.
  void onEach(std::string method, std::string target, std::vector<Reply> replies);
  void redirect(std::string method, std::string target, int status, std::string location);

  std::vector<Recorded> requests() const;
  int connections() const;   // TCP connections accepted so far
  int peakInFlight() const;  // the most requests being answered at once so far

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A forward proxy for plain http that records each request it receives
// (target in absolute form) and relays it to the origin named there.
class RecordingProxy {
 public:
  RecordingProxy();
  ~RecordingProxy();
  RecordingProxy(const RecordingProxy&) = delete;
  RecordingProxy& operator=(const RecordingProxy&) = delete;

  std::string url() const;  // "http://127.0.0.1:<port>"
  int port() const;
  std::vector<Recorded> requests() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// `data` as one gzip stream.
std::string gzipped(const std::string& data);

// A loopback port that nothing listens on: connecting to it is refused.
int refusedPort();

// A loopback port whose connections are taken by the kernel and never read
// or answered: a client waits there for whatever it expects first.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A loopback port whose queue of connections is full: a connection to it is
// never set up, so a client waits in connecting until it gives up.
class FullListener {
 public:
  FullListener();
  ~FullListener();
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  std::vector<int> queued_;
  int port_ = 0;
};

}  // namespace tarn::testing
