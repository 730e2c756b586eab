#include "util/quit_signal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace tarn {
namespace {

int undoneTo = -1;

void sayUndone(const void*) { (void)!::write(undoneTo, "u", 1); }

// Runs `body` in a child; returns what its undo and its body wrote to a pipe
// and how the child ended.
template <typename Body>
std::pair<std::string, int> inChild(Body body) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    undoneTo = fds[1];
    body();
    ::_exit(3);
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

TEST(QuitOnSignal, EndsTheRunWithSuccessOnceWhatIsWrittenIsWhole) {
  for (int signal : {SIGINT, SIGTERM}) {
    auto [said, status] = inChild([signal] {
      QuitOnSignal quit(sayUndone, nullptr);
      {
        QuitOnSignal::Writing writing(quit);
        ::raise(signal);
        (void)!::write(undoneTo, "w", 1);
      }
      if (quit.asked()) ::_exit(0);
    });
    EXPECT_EQ(said, "w") << signal;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << signal;
    std::tie(said, status) = inChild([signal] {
      QuitOnSignal quit(sayUndone, nullptr);
      ::raise(signal);
    });
    EXPECT_EQ(said, "u") << signal;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << signal;
  }
}

TEST(QuitOnSignal, ASecondSignalDoesNotWaitForTheWrite) {
  auto [said, status] = inChild([] {
    QuitOnSignal quit(sayUndone, nullptr);
    QuitOnSignal::Writing writing(quit);
    ::raise(SIGINT);
    ::raise(SIGTERM);
    (void)!::write(undoneTo, "w", 1);
  });
  EXPECT_EQ(said, "u");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(QuitOnSignal, HangUpUndoesThenEndsAsTheSignalWould) {
  auto [said, status] = inChild([] {
    QuitOnSignal quit(sayUndone, nullptr);
    ::raise(SIGHUP);
  });
  EXPECT_EQ(said, "u");
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP);
}

TEST(QuitOnSignal, PutsBackTheHandlersItFound) {
  auto [said, status] = inChild([] {
    { QuitOnSignal quit(sayUndone, nullptr); }
    ::raise(SIGTERM);
  });
  EXPECT_EQ(said, "");
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

}  // namespace
}  // namespace tarn
