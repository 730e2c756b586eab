#pragma once
// Signal handling is tested in a child process, which a signal may end.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace tarn::testing {

// The write end of the pipe the child's `body` (and what it calls) may say
// things on; -1 outside a child.
inline int childSays = -1;

// Runs `body` in a child process, which `exitCode` ends when `body` returns;
// gives what was said on `childSays` and how the child ended (waitpid's status).
template <typename Body>
std::pair<std::string, int> inChild(Body body, int exitCode) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    childSays = fds[1];
    body();
    ::_exit(exitCode);
  }
  ::close(fds[1]);
  std::string said;
  char c;
  while (::read(fds[0], &c, 1) == 1) said += c;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {said, status};
}

}  // namespace tarn::testing
