/*
 * Relays each recorded request to a loopback port and returns the origin's answer. TestServer
 * receives and records the request, then calls relay, which opens a fresh connection, rewrites the
 * request to origin form and reads until the origin closes. Whatever keeps it from getting a
 * complete head becomes a 502.
 */
#include <sys/socket.h>
#include <unistd.h>

#include "support/fake_platform.h"
#include "support/test_server.h"

namespace tarn::testing {

namespace {

RawReply failure(int status) {
  RawReply r;
  r.head = statusLine(status) + "\r\nContent-Length: 0";
  r.closeAfter = true;
  return r;
}

// Sends the request to the loopback origin named in its absolute target, in
// origin form, and hands back the origin's answer.
RawReply relay(const Recorded& req) {
  const std::string scheme = "http://";
  if (req.target.rfind(scheme, 0) != 0) return failure(502);
  size_t pathAt = req.target.find('/', scheme.size());
  std::string authority = req.target.substr(scheme.size(), pathAt - scheme.size());
  std::string path = pathAt == std::string::npos ? "/" : req.target.substr(pathAt);
  size_t colon = authority.rfind(':');
  int port = colon == std::string::npos ? 80 : std::stoi(authority.substr(colon + 1));
  int fd = connectLoopback(port);
  if (fd < 0) return failure(502);

  std::string out = req.method + " " + path + " HTTP/1.1\r\n";
  for (const auto& [k, v] : req.headers)
    if (k.rfind("Proxy-", 0) != 0 && k != "Connection") out += k + ": " + v + "\r\n";
  // Asking the origin to close makes the end of the stream mark the end of the answer, so the loop
  // below needs no length parsing.
  out += "Connection: close\r\n\r\n" + req.body;
  sendAll(fd, out);
  std::string answer;
  char chunk[16384];
  for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) answer.append(chunk, static_cast<size_t>(n));
  ::close(fd);

  size_t end = answer.find("\r\n\r\n");
  if (end == std::string::npos) return failure(502);
  RawReply r;
  r.body = answer.substr(end + 4);
  // The origin closes because we asked it to; the client's connection to us stays open.
  std::string head = answer.substr(0, end);
  const std::string close = "\r\nConnection: close";
  if (size_t at = head.find(close); at != std::string::npos) head.erase(at, close.size());
  r.head = head;
  return r;
}

}  // namespace

struct RecordingProxy::State {
  TestServer server{relay};
};

RecordingProxy::RecordingProxy() : state_(std::make_unique<State>()) {}
RecordingProxy::~RecordingProxy() = default;
int RecordingProxy::port() const { return state_->server.port(); }
std::string RecordingProxy::url() const { return "http://127.0.0.1:" + std::to_string(port()); }
std::vector<Recorded> RecordingProxy::requests() const { return state_->server.requests(); }

}  // namespace tarn::testing
