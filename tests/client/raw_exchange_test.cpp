// The raw exchange of the client: bodies and content types as sent, failures
// without a prefix, and the status message.

#include "client/platform.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"

namespace tarn::client {
namespace {

using testing::FakePlatform;
using testing::Reply;

class RawExchange : public ::testing::Test {
 protected:
  Session session;
  FakePlatform fake;
};

TEST_F(RawExchange, BodyAndContentType) {
  fake.on("POST", "/workspaces/w1/a2a", Reply{200, R"({"result":"hi"})"});
  const Platform p(session, fake.url());
  struct Case {
    std::optional<std::string_view> body;
    std::optional<std::string> contentType;
    std::string contentLength;
  };
  const Case cases[] = {
      {R"({"message":"x"})", "application/json", "15"},
      {"", "application/json", "0"},
      {std::nullopt, std::nullopt, "0"},
  };
  for (const Case& c : cases) {
    Result<std::string> r = p.rawExchange("POST", "/workspaces/w1/a2a", c.body);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, R"({"result":"hi"})");
    auto sent = fake.requests().back();
    EXPECT_EQ(sent.body, c.body.value_or(""));
    EXPECT_EQ(sent.header("Content-Type"), c.contentType);
    EXPECT_EQ(sent.header("Content-Length"), c.contentLength);
  }
}

TEST_F(RawExchange, StatusAndFailures) {
  fake.on("POST", "/x", Reply{399, "fine"});
  const Platform p(session, fake.url());
  EXPECT_EQ(*p.rawExchange("POST", "/x", "{}"), "fine");
  Result<std::string> missing = p.rawExchange("POST", "/nowhere", "{}");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "HTTP 404 — 404 page not found\n");
  fake.on("POST", "/empty", Reply{502, ""});
  EXPECT_EQ(p.rawExchange("POST", "/empty", "{}").error().message(), "HTTP 502 — ");

  const std::string refused = "http://127.0.0.1:" + std::to_string(testing::refusedPort());
  EXPECT_EQ(Platform(session, refused).rawExchange("POST", "/a2a", "{}").error().message(),
            "Post \"" + refused + "/a2a\": connection refused");
  EXPECT_EQ(Platform(session, "").rawExchange("POST", "/workspaces/w1/a2a", "{}").error().message(),
            "Post \"/workspaces/w1/a2a\": unsupported protocol scheme \"\"");
  std::string bad = Platform(session, "http://[::1").rawExchange("POST", "/a2a", "{}").error().message();
  EXPECT_EQ(bad.rfind("parse \"http://[::1/a2a\": ", 0), 0u) << bad;
}

TEST_F(RawExchange, SharesTheConnectionWithTheClient) {
  fake.on("POST", "/x", Reply{200, "ok"});
  const Platform p(session, fake.url());
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(p.rawExchange("POST", "/x", "{}"));
  EXPECT_EQ(fake.connections(), 1);
}

TEST_F(RawExchange, RawEndpoints) {
  fake.on("POST", "/workspaces/w1/delegate", Reply{202, R"({"delegation_id":"d1","status":"queued"})"});
  fake.on("POST", "/workspaces/w1/a2a", Reply{200, R"({"result":"hi","error":""})"});
  fake.on("GET", "/health", Reply{503, "down"});
  const Platform p(session, fake.url());

  Result<DelegationReceipt> receipt = p.Delegate("w1", "w2", "do <it>");
  ASSERT_TRUE(receipt) << receipt.error().message();
  EXPECT_EQ(receipt->DelegationID, "d1");
  EXPECT_EQ(receipt->Status, "queued");
  EXPECT_EQ(fake.requests().back().body, R"({"target_id":"w2","task":"do \u003cit\u003e"})");

  Result<A2AReply> reply = p.SendA2A("w1", "a1", "m");
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ(reply->Result, "hi");
  EXPECT_EQ(fake.requests().back().body, R"({"agent_id":"a1","message":"m"})");

  Result<std::string> health = p.RawHealth();
  ASSERT_TRUE(health) << health.error().message();
  EXPECT_EQ(*health, "down");

  fake.on("POST", "/workspaces/w1/a2a", Reply{200, "[]"});
  EXPECT_EQ(p.SendA2A("w1", "a1", "m").error().message(),
            "parse response: cannot unmarshal array into value of type response");
  EXPECT_EQ(p.Delegate("w9", "w2", "t").error().message(), "HTTP 404 — 404 page not found\n");
}

}  // namespace
}  // namespace tarn::client
