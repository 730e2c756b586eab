/*
 * Runs the guards in child processes, since the signals under test end the process that raises
 * them; the parent then compares what the child wrote with its wait status. Each guard's undo
 * writes one letter, so the text received tells both which guards ran and in what order.
 */
#include "util/signal_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "in_child.h"

namespace tarn {
namespace {

// Calls nothing but write, which is async-signal-safe, as this may run while a signal is being
// handled.
void sayUndone(const void* data) {
  const char* name = static_cast<const char*>(data);
  (void)!::write(testing::childSays, name, 1);
}

std::pair<std::string, int> inChild(const std::function<void()>& body) { return testing::inChild(body, 0); }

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
  // An "i" here would mean that the inner guard still acted after its scope had ended.
  EXPECT_EQ(said, "o");
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);

  auto [afterwards, ended] = inChild([] {
    { EndingSignalGuard gone(sayUndone, "g"); }
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    // Status 3 tells the parent that a handler outlived its guard.
    if (now.sa_handler != SIG_DFL) ::_exit(3);
  });
  EXPECT_EQ(afterwards, "");
  EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0);
}

}  // namespace
}  // namespace tarn
