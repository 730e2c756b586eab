/*
 * Checks how failures carry their text and reach the caller. Wrapping adds text on either side of
 * an error, a Status hands the error out through * and ->, and a failed write to a descriptor
 * comes back as such a Status.
 */
#include "util/error.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <type_traits>

#include "util/sink.h"

namespace tarn {
namespace {

TEST(Error, WrapAddsToEitherSideAndHoldsTheOutsideTextOnce) {
  Error inner = Error::withOutsideText("HTTP 500 — ", std::string(1000, 'x')).withCode(3);
  Error outer = wrap("workspace list: ", wrap("GET http://x/workspaces: ", inner), " (tried once)");
  EXPECT_EQ(outer.message(), "workspace list: GET http://x/workspaces: HTTP 500 — " + std::string(1000, 'x') +
                                 " (tried once)");
  EXPECT_EQ(outer.head(), "workspace list: GET http://x/workspaces: HTTP 500 — ");
  EXPECT_EQ(outer.tail(), " (tried once)");
  // Equal pointers, not just equal text: both wraps share the one block of 1000 bytes.
  EXPECT_EQ(outer.outsideText().data(), inner.outsideText().data());
  // The code is not carried over by wrap: inner has 3, outer has 0.
  EXPECT_EQ(outer.code(), 0);
  EXPECT_FALSE(Error("plain").hasOutsideText());
  EXPECT_EQ(wrap("a: ", Error("b")).message(), "a: b");
}

// A Status is asked whether it failed: it never converts to bool, where the
// sense would be the opposite of a Result's.
static_assert(!std::is_constructible_v<bool, Status>);
static_assert(std::is_constructible_v<bool, Result<int>>);

TEST(Status, SaysWhetherItFailedAndHandsOutTheFailure) {
  EXPECT_FALSE(Status().failed());
  EXPECT_FALSE(Status(std::nullopt).failed());
  Status failed = Error("lost");
  ASSERT_TRUE(failed.failed());
  EXPECT_EQ(failed->message(), "lost");
  Error taken = *std::move(failed);
  EXPECT_EQ(taken.message(), "lost");
}

TEST(FdSink, WriteFailureNamesTheStreamAndTheReason) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Once closed, the number names no open file, so the write fails with EBADF.
  close(fds[1]);
  FdSink closed(fds[1], "/dev/stdout");
  Status failed = closed.write("x");
  ASSERT_TRUE(failed.failed());
  EXPECT_EQ(failed->message(), "write /dev/stdout: bad file descriptor");
  close(fds[0]);
}

}  // namespace
}  // namespace tarn
