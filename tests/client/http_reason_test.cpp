#include "client/http_reason.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>

namespace tarn::client {
namespace {

// A socket the descriptor limit refused names that limit; other shortages
// have no limit a user sets.
TEST(HttpReason, DescriptorLimitIsNamedForTheProcessLimitAlone) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur == RLIM_INFINITY) GTEST_SKIP() << "no descriptor limit";
  EXPECT_EQ(descriptorLimit(EMFILE), " (this run may have " + std::to_string(limit.rlim_cur) +
                                         " files open at once: raise that limit, ulimit -n in a shell)");
  EXPECT_EQ(descriptorLimit(ENFILE), "");
  EXPECT_EQ(descriptorLimit(ENOBUFS), "");
}

}  // namespace
}  // namespace tarn::client
