/*
 * Serves HTTP/1.1 on loopback sockets, with one thread that accepts and one for each connection.
 * The accepting thread hands a socket to serve, which reads requests in turn, records them, asks
 * the handler for a RawReply and sends it with the delays, cut or reset it asks for. Sockets still
 * open are listed under a mutex, so that the destructor can wake the threads blocked on them
 * before joining. The same socket helpers also make ports that refuse, ignore or never complete a
 * connection.
 */
#include "support/test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace tarn::testing {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower takes only unsigned char values or EOF, so a negative char has to be cast
           // first.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Turns off Nagle's algorithm, so that a small write goes out at once instead of waiting for
// earlier bytes to be acknowledged.
void noDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Reads more bytes into `buf`; false at end of stream or on error.
bool readMore(int fd, std::string& buf) {
  char chunk[16384];
  ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  buf.append(chunk, static_cast<size_t>(n));
  return true;
}

// Takes `n` bytes from the front of `buf`, reading as needed.
bool take(int fd, std::string& buf, size_t n, std::string& out) {
  while (buf.size() < n)
    if (!readMore(fd, buf)) return false;
  // Bytes beyond `n` stay in `buf`: they may already belong to the next line or request.
  out.append(buf, 0, n);
  buf.erase(0, n);
  return true;
}

// Takes one line up to CRLF and drops the ending; false when the stream ends before the line does.
bool takeLine(int fd, std::string& buf, std::string& line) {
  size_t pos;
  while ((pos = buf.find("\r\n")) == std::string::npos)
    if (!readMore(fd, buf)) return false;
  line = buf.substr(0, pos);
  buf.erase(0, pos + 2);
  return true;
}

// One request from the connection, or false when the peer is done.
bool readRequest(int fd, std::string& buf, Recorded& req) {
  std::string line;
  if (!takeLine(fd, buf, line)) return false;
  // The target is what lies between the first and the last space: "GET /a?b=1 HTTP/1.1" gives
  // "/a?b=1". A line with fewer than two spaces ends the connection.
  size_t sp1 = line.find(' ');
  size_t sp2 = line.rfind(' ');
  if (sp1 == std::string::npos || sp2 == sp1) return false;
  req.method = line.substr(0, sp1);
  req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  req.version = line.substr(sp2 + 1);
  for (;;) {
    if (!takeLine(fd, buf, line)) return false;
    if (line.empty()) break;
    size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    // Only leading blanks go. For a value of nothing but blanks the search gives npos, and erase
    // then empties it.
    value.erase(0, value.find_first_not_of(" \t"));
    req.headers.emplace_back(std::move(name), std::move(value));
  }
  // A chunked body is recorded joined together, without its size lines. This comes before
  // Content-Length, which is not looked at when the body is chunked.
  if (auto te = req.header("Transfer-Encoding"); te && iequals(*te, "chunked")) {
    for (;;) {
      if (!takeLine(fd, buf, line)) return false;
      // Sizes are hexadecimal, so "1a" means 26 bytes; parsing stops at a ";", which leaves out
      // any chunk extension.
      size_t size = std::stoul(line, nullptr, 16);
      if (size == 0) {
        // Trailer lines are read and dropped up to the blank one, or they would be taken for the
        // next request.
        while (takeLine(fd, buf, line) && !line.empty()) {
        }
        return true;
      }
      // The extra line taken here is the CRLF that follows the chunk's data.
      if (!take(fd, buf, size, req.body) || !takeLine(fd, buf, line)) return false;
    }
  }
  if (auto cl = req.header("Content-Length")) return take(fd, buf, std::stoul(*cl), req.body);
  return true;
}

// Waits `ms` before answering on `fd`, or less when the client hangs up (or
// the server stops), so that a client that gave up leaves no thread behind.
void pause(int fd, int ms) {
  if (ms <= 0) return;
  // Only a hang-up or an error ends the wait early; bytes that arrive do not. After an
  // interrupting signal it starts over with the full time.
  pollfd hangUp{fd, POLLRDHUP, 0};
  while (::poll(&hangUp, 1, ms) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::optional<std::string> Recorded::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

std::string statusLine(int status) {
  const char* reason = "Status";
  switch (status) {
    case 200: reason = "OK"; break;
    case 201: reason = "Created"; break;
    case 204: reason = "No Content"; break;
    case 301: reason = "Moved Permanently"; break;
    case 302: reason = "Found"; break;
    case 303: reason = "See Other"; break;
    case 304: reason = "Not Modified"; break;
    case 307: reason = "Temporary Redirect"; break;
    case 308: reason = "Permanent Redirect"; break;
    case 400: reason = "Bad Request"; break;
    case 404: reason = "Not Found"; break;
    case 500: reason = "Internal Server Error"; break;
    case 503: reason = "Service Unavailable"; break;
    default: break;
  }
  return "HTTP/1.1 " + std::to_string(status) + " " + reason;
}

// The caller owns the returned socket; -1 means that the connection failed.
int connectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  noDelay(fd);
  return fd;
}

void sendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // peer into an error, where SIGPIPE would by default end the test process; the rest is then
    // dropped.
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Binding with port 0 makes the kernel pick a free one. The socket never listens and is closed
// before its number is returned.
int refusedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Port 0 in the address lets the kernel choose, and the choice is written to `port`. The caller
// owns the returned socket; on failure it is closed and the exception's message starts with `who`.
int listenLoopback(int backlog, int& port, const std::string& who) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error(who + ": cannot listen on 127.0.0.1");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

SilentListener::SilentListener() { fd_ = listenLoopback(16, port_, "silent listener"); }

SilentListener::~SilentListener() { ::close(fd_); }

FullListener::FullListener() {
  // The smallest backlog there is, so that a few connections are enough to fill it.
  fd_ = listenLoopback(0, port_, "full listener");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  // Connections never accepted fill the queue; the kernel then drops every
  // further attempt's first packet, and the next, for as long as they come.
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, because an attempt that finds the queue full would otherwise hold up this
    // constructor.
    int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    (void)::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Kept open until the destructor, so that the queue stays full.
    queued_.push_back(c);
  }
  // Gives the attempts time to reach the queue before a test connects.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

FullListener::~FullListener() {
  for (int c : queued_) ::close(c);
  ::close(fd_);
}

TestServer::TestServer(Handler handler) : handler_(std::move(handler)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 64) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe(wakePipe_) != 0)
    throw std::runtime_error("test server: cannot listen on 127.0.0.1");
  port_ = ntohs(addr.sin_port);
  // Started last, since the thread uses the listening socket and the pipe at once.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

TestServer::~TestServer() {
  stopping_ = true;
  // The accepting thread polls without a timeout, so the flag alone would not wake it.
  char b = 0;
  (void)!::write(wakePipe_[1], &b, 1);
  // Once this thread has ended no worker can be added, so the list can be walked below without the
  // lock.
  acceptor_.join();
  {
    std::lock_guard lock(mu_);
    // Shut down, not closed: this wakes a worker blocked in reading or pausing, and the worker
    // closes its own socket.
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
  }
  // Joined outside the lock, which each worker needs in order to take its socket off the list.
  for (auto& t : workers_) t.join();
  ::close(listenFd_);
  ::close(wakePipe_[0]);
  ::close(wakePipe_[1]);
}

std::vector<Recorded> TestServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void TestServer::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (stopping_ || (fds[1].revents & POLLIN)) return;
    int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    noDelay(fd);
    ++connections_;
    std::lock_guard lock(mu_);
    // Listed before its thread starts, because serve expects to find it there when it ends.
    openFds_.push_back(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void TestServer::serve(int fd) {
  // Lives as long as the connection, since one read may bring the start of the next request too.
  std::string buf;
  for (;;) {
    Recorded req;
    if (!readRequest(fd, buf, req)) break;
    {
      // Recorded before the handler runs, so a test that has its answer also finds the request.
      std::lock_guard lock(mu_);
      requests_.push_back(req);
    }
    int now = ++inFlight_;
    // Raises the peak unless another thread has gone higher. With now 3 and peak 2 it stores 3; if
    // another thread stored 4 first, the failed exchange loads 4 into `peak` and the loop ends.
    for (int peak = peakInFlight_; now > peak && !peakInFlight_.compare_exchange_weak(peak, now);) {
    }
    RawReply reply = handler_(req);
    if (reply.reset) {
      // Closed with nothing left to linger: the peer gets a reset.
      linger abrupt{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
      --inFlight_;
      std::lock_guard lock(mu_);
      openFds_.erase(std::find(openFds_.begin(), openFds_.end(), fd));
      ::close(fd);
      return;
    }
    auto conn = req.header("Connection");
    bool close = reply.closeAfter || (conn && iequals(*conn, "close"));
    pause(fd, reply.headDelayMs);
    std::string head = reply.head + "\r\n";
    if (close) head += "Connection: close\r\n";
    head += "\r\n";
    sendAll(fd, head);
    pause(fd, reply.bodyDelayMs);
    if (reply.closeMidBody) {
      // Half is rounded down: of 9 bytes, 4 are sent.
      sendAll(fd, reply.body.substr(0, reply.body.size() / 2));
      --inFlight_;
      break;
    }
    // A reply to HEAD has no body; bytes sent here would be read as the start of the next reply.
    if (req.method != "HEAD") sendAll(fd, reply.body);
    --inFlight_;
    if (close) break;
  }
  ::shutdown(fd, SHUT_RDWR);
  // Taken off the list and closed under one lock, so that the destructor cannot shut down a number
  // the system has already given to another file.
  std::lock_guard lock(mu_);
  openFds_.erase(std::find(openFds_.begin(), openFds_.end(), fd));
  ::close(fd);
}

}  // namespace tarn::testing
