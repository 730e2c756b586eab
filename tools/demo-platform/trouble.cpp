#include "trouble.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cmath>
#include <cstdlib>

namespace demo {

namespace {

int portOf(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return -1;
}

// The descriptor of the request's connection: the server library does not say,
// so it is found among the open ones by its two ends' ports.
int connectionOf(const httplib::Request& req) {
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  int found = -1;
  while (dirent* e = readdir(fds)) {
    const int fd = std::atoi(e->d_name);
    sockaddr_storage local{}, peer{};
    socklen_t localSize = sizeof local, peerSize = sizeof peer;
    if (fd <= 2 || getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
      continue;
    if (portOf(local) == req.local_port && portOf(peer) == req.remote_port) {
      found = fd;
      break;
    }
  }
  closedir(fds);
  return found;
}

}  // namespace

Strike TroubleMaker::strike() {
  std::lock_guard lock(mu_);
  if (trouble_.perSecond > 0) {
    const int64_t second = std::chrono::duration_cast<std::chrono::seconds>(clock_.now().time_since_epoch())
                               .count();
    if (second != second_) {
      second_ = second;
      answeredThisSecond_ = 0;
    }
    if (answeredThisSecond_ == trouble_.perSecond) return Strike::tooMany;
    ++answeredThisSecond_;
  }
  if (trouble_.flaky <= 0) return Strike::none;
  ++answered_;
  if (std::floor(static_cast<double>(answered_) * trouble_.flaky) <= static_cast<double>(failed_))
    return Strike::none;
  return failed_++ % 2 == 0 ? Strike::badGateway : Strike::reset;
}

void resetConnection(const httplib::Request& req) {
  const int fd = connectionOf(req);
  if (fd < 0) return;
  // Connecting a TCP socket to nothing aborts its connection with a reset.
  sockaddr none{};
  none.sa_family = AF_UNSPEC;
  (void)::connect(fd, &none, sizeof none);
}

}  // namespace demo
