#pragma once
// A small HTTP/1.1 server on 127.0.0.1 with a random port, one thread per
// connection, keep-alive, TCP_NODELAY. It parses requests itself so that tests
// see them exactly as they arrived; what to answer is the handler's choice.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_platform.h"

namespace tarn::testing {

// The bytes of an answer: the head (status line and headers, without the blank
// line) is written first, then the body after an optional pause.
struct RawReply {
  std::string head;
  std::string body;
  int headDelayMs = 0;
  int bodyDelayMs = 0;
  bool closeMidBody = false;
  bool reset = false;  // no answer: the connection is reset
  bool closeAfter = false;
};

class TestServer {
 public:
  using Handler = std::function<RawReply(const Recorded&)>;
  explicit TestServer(Handler handler);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  std::vector<Recorded> requests() const;
  int connections() const { return connections_.load(); }
  // The most requests ever between arrival and the end of their answer at once.
  int peakInFlight() const { return peakInFlight_.load(); }

 private:
  void acceptLoop();
  void serve(int fd);

  Handler handler_;
  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<int> inFlight_{0};
  std::atomic<int> peakInFlight_{0};
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  std::vector<Recorded> requests_;
  std::vector<int> openFds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// "HTTP/1.1 <status> <reason>" with the usual reason phrase.
std::string statusLine(int status);

// A whole connection-oriented exchange helper: connects to 127.0.0.1:port.
int connectLoopback(int port);
// A socket listening on 127.0.0.1 at a port of the kernel's choice, with room
// for `backlog` connections not yet accepted; sets `port`. Throws, naming
// `who`, when it cannot listen.
int listenLoopback(int backlog, int& port, const std::string& who);
void sendAll(int fd, const std::string& bytes);

}  // namespace tarn::testing
