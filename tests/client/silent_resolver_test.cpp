// The time budget of a request covers looking its host up. The resolver is a
// stand-in: in namespaces of its own (so no privilege and no network are
// needed), /etc/resolv.conf names a local UDP socket that never answers.

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "client/platform.h"

namespace tarn::client {
namespace {

bool writeFile(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && ok;
}

// Namespaces of this process's own where 127.0.0.1:53 is a socket that reads
// nothing and /etc/resolv.conf points there, patient enough (30 s, 5 tries) to
// outlast any budget. False when the system allows no such namespaces.
bool useSilentResolver(const std::string& folder) {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  int flags = CLONE_NEWNS | CLONE_NEWNET | (uid != 0 ? CLONE_NEWUSER : 0);
  if (::unshare(flags) != 0) return false;
  if (uid != 0 && !(writeFile("/proc/self/setgroups", "deny") &&
                    writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
                    writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")))
    return false;
  // The loopback interface of a new network namespace starts down.
  int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
  ifreq lo{};
  std::snprintf(lo.ifr_name, sizeof lo.ifr_name, "lo");
  lo.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
  if (probe < 0 || ::ioctl(probe, SIOCSIFFLAGS, &lo) != 0) return false;
  ::close(probe);
  int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(53);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (silent < 0 || ::bind(silent, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return false;
  const std::string conf = folder + "/resolv.conf";
  if (!writeFile(conf.c_str(), "nameserver 127.0.0.1\noptions timeout:30 attempts:5\n")) return false;
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
}

TEST(SilentResolver, TheBudgetCoversResolving) {
  char folder[] = "/tmp/tarn-resolver-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(report[0]);
    if (!useSilentResolver(folder)) ::_exit(125);
    Session session;
    Platform p(session, "http://tarn-resolver-test.example:8080");
    p.client.timeout = std::chrono::milliseconds(500);
    auto started = std::chrono::steady_clock::now();
    auto list = p.ListWorkspaces();
    auto took = std::chrono::steady_clock::now() - started;
    std::string text = list ? "no failure" : list.error().message();
    // Well before the resolver's own patience (30 s a try) ran out.
    text += took < std::chrono::seconds(10) ? "" : " (after the resolver gave up)";
    (void)!::write(report[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(report[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::unlink((std::string(folder) + "/resolv.conf").c_str());
  ::rmdir(folder);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 125)
    GTEST_SKIP() << "no user, mount and network namespaces here for the resolver stand-in";
  EXPECT_EQ(text,
            "GET http://tarn-resolver-test.example:8080/workspaces: Get "
            "\"http://tarn-resolver-test.example:8080/workspaces\": timeout resolving the host name");
}

}  // namespace
}  // namespace tarn::client
