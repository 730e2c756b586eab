#include "util/signal_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace tarn {
namespace {

int undoneTo = -1;

void sayUndone(const void* data) {
  const char* name = static_cast<const char*>(data);
  (void)!::write(undoneTo, name, 1);
}

// Runs `body` in a child whose undo calls write to a pipe; returns what they
// wrote and how the child ended.
template <typename Body>
std::pair<std::string, int> inChild(Body body) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    undoneTo = fds[1];
    body();
    ::_exit(0);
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

TEST(EndingSignalGuard, SignalUndoesInnermostFirstThenEndsAsTheSignalWould) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    auto [said, status] = inChild([signal] {
      ::signal(SIGQUIT, SIG_DFL);  // no core file from the child
      EndingSignalGuard outer(sayUndone, "o");
      EndingSignalGuard inner(sayUndone, "i");
      ::raise(signal);
    });
    EXPECT_EQ(said, "io") << signal;
    ASSERT_TRUE(WIFSIGNALED(status)) << signal;
    EXPECT_EQ(WTERMSIG(status), signal);
  }
}

TEST(EndingSignalGuard, EndedGuardsUndoNothingAndPutTheHandlersBack) {
  auto [said, status] = inChild([] {
    ::signal(SIGHUP, SIG_IGN);
    {
      EndingSignalGuard outer(sayUndone, "o");
      { EndingSignalGuard inner(sayUndone, "i"); }
      ::raise(SIGHUP);  // ignored when the guard was made: stays ignored
      ::raise(SIGTERM);
    }
  });
  EXPECT_EQ(said, "o");
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);

  auto [afterwards, ended] = inChild([] {
    { EndingSignalGuard gone(sayUndone, "g"); }
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    if (now.sa_handler != SIG_DFL) ::_exit(3);
  });
  EXPECT_EQ(afterwards, "");
  EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0);
}

}  // namespace
}  // namespace tarn
