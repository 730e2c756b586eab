#include "util/error.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "util/sink.h"

namespace tarn {
namespace {

TEST(Error, WrapKeepsTheCauseChain) {
  Error inner("connection refused");
  Error outer = wrap("workspace list: ", wrap("GET http://x/workspaces: ", inner));
  EXPECT_EQ(outer.message(), "workspace list: GET http://x/workspaces: connection refused");
  ASSERT_NE(outer.cause(), nullptr);
  ASSERT_NE(outer.cause()->cause(), nullptr);
  EXPECT_EQ(outer.cause()->cause()->message(), "connection refused");
  EXPECT_EQ(outer.cause()->cause()->cause(), nullptr);
  EXPECT_EQ(outer.code(), 0);
}

TEST(FdSink, WriteFailureNamesTheStreamAndTheReason) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[1]);
  FdSink closed(fds[1], "/dev/stdout");
  Status failed = closed.write("x");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->message(), "write /dev/stdout: bad file descriptor");
  close(fds[0]);
}

}  // namespace
}  // namespace tarn
