/*
 * Checks what signals do to a run, each case in a forked child that says "u" on a pipe when its
 * undo callback runs and "w" when a write gets done. An interrupt or terminate signal undoes and
 * exits with 0, unless a Writing scope is open, which is let finish first.
 */
#include "util/quit_signal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "in_child.h"

namespace tarn {
namespace {

// Calls only write, which is safe to call from a signal handler.
void sayUndone(const void*) { (void)!::write(testing::childSays, "u", 1); }

// Exit code 3 means the body ran to its end, so it can't pass for the 0 of a quit.
std::pair<std::string, int> inChild(const std::function<void()>& body) { return testing::inChild(body, 3); }

TEST(QuitOnSignal, EndsTheRunWithSuccessOnceWhatIsWrittenIsWhole) {
  for (int signal : {SIGINT, SIGTERM}) {
    auto [said, status] = inChild([signal] {
      QuitOnSignal quit(sayUndone, nullptr);
      {
        QuitOnSignal::Writing writing(quit);
        ::raise(signal);
        (void)!::write(testing::childSays, "w", 1);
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
    (void)!::write(testing::childSays, "w", 1);
  });
  // No "w": the second signal ends the child while the Writing scope is still open.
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
  // The object is gone before the raise, so nothing is undone and SIGTERM kills the child.
  EXPECT_EQ(said, "");
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

}  // namespace
}  // namespace tarn
