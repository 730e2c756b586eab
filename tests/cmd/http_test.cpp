// The raw request path: bodies and content types as sent, failures without a
// prefix, and the status message.

#include "cmd/http.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"
#include "support/scoped_env.h"

namespace tarn::cmd {
namespace {

using testing::FakePlatform;
using testing::Reply;

// Clears the proxy variables before each test, so that requests to the local server are not sent
// through a proxy set on the machine.
class RunHTTP : public ::testing::Test {
 protected:
  void SetUp() override { env.clearProxies(); }
  testing::ScopedEnv env;
  FakePlatform fake;
};

// Compares the headers as the server received them, for a body with text, an empty body and no
// body.
TEST_F(RunHTTP, BodyAndContentType) {
  fake.on("POST", "/workspaces/w1/a2a", Reply{200, R"({"result":"hi"})"});
  const std::string url = fake.url() + "/workspaces/w1/a2a";
  struct Case {
    std::optional<std::string_view> body;
    std::optional<std::string> contentType;
    std::string contentLength;
  };
  // Empty and absent bodies both send length 0, but differ in the content type: "" still announces
  // JSON, while nullopt sends no such header.
  const Case cases[] = {
      {R"({"message":"x"})", "application/json", "15"},
      {"", "application/json", "0"},
      {std::nullopt, std::nullopt, "0"},
  };
  for (const Case& c : cases) {
    Result<std::string> r = runHTTP("POST", url, c.body);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, R"({"result":"hi"})");
    auto sent = fake.requests().back();
    EXPECT_EQ(sent.body, c.body.value_or(""));
    EXPECT_EQ(sent.header("Content-Type"), c.contentType);
    EXPECT_EQ(sent.header("Content-Length"), c.contentLength);
  }
}

TEST_F(RunHTTP, StatusAndFailures) {
  // 399 is the highest status that still counts as success; the failures below start at 404.
  fake.on("POST", "/x", Reply{399, "fine"});
  EXPECT_EQ(*runHTTP("POST", fake.url() + "/x", "{}"), "fine");
  Result<std::string> missing = runHTTP("POST", fake.url() + "/nowhere", "{}");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "HTTP 404 — 404 page not found\n");
  fake.on("POST", "/empty", Reply{502, ""});
  // The separator stays even when the body is empty, so the message ends in a space.
  EXPECT_EQ(runHTTP("POST", fake.url() + "/empty", "{}").error().message(), "HTTP 502 — ");

  const std::string refused = "http://127.0.0.1:" + std::to_string(testing::refusedPort()) + "/a2a";
  EXPECT_EQ(runHTTP("POST", refused, "{}").error().message(),
            "Post \"" + refused + "\": connection refused");
  // A bare path parses, but has an empty scheme, and fails at that step.
  EXPECT_EQ(runHTTP("POST", "/workspaces/w1/a2a", "{}").error().message(),
            "Post \"/workspaces/w1/a2a\": unsupported protocol scheme \"\"");
  // The bracket of the IPv6 address is not closed, so parsing fails. Just the start of the message
  // is compared, leaving the reason open.
  std::string bad = runHTTP("POST", "http://[::1/a2a", "{}").error().message();
  EXPECT_EQ(bad.rfind("parse \"http://[::1/a2a\": ", 0), 0u) << bad;
}

TEST_F(RunHTTP, SharesTheConnectionWithTheClient) {
  fake.on("POST", "/x", Reply{200, "ok"});
  // Five calls in a row must leave the server with one accepted connection.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(runHTTP("POST", fake.url() + "/x", "{}"));
  EXPECT_EQ(fake.connections(), 1);
}

}  // namespace
}  // namespace tarn::cmd
