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
  Result<A2AReply> r = Platform(session, fake.url()).SendA2A("w1", "a1", "x");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->Result, "hi");
  auto sent = fake.requests().back();
  EXPECT_EQ(sent.body, R"({"agent_id":"a1","message":"x"})");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.header("Content-Length"), std::to_string(sent.body.size()));
}

// The raw endpoints' failures name no method or URL of theirs; the transport's
// own name the request.
TEST_F(RawExchange, StatusAndFailures) {
  fake.on("POST", "/workspaces/w1/a2a", Reply{399, R"({"result":"fine"})"});
  fake.on("POST", "/workspaces/w2/a2a", Reply{502, ""});
  const Platform p(session, fake.url());
  auto failure = [](const Platform& at, std::string_view ws) {
    Result<A2AReply> r = at.SendA2A(ws, "a1", "m");
    return r ? "answered " + std::string(r->Result) : r.error().message();
  };
  EXPECT_EQ(failure(p, "w1"), "answered fine");
  EXPECT_EQ(failure(p, "w9"), "HTTP 404 — 404 page not found\n");
  EXPECT_EQ(failure(p, "w2"), "HTTP 502 — ");

  const std::string refused = "http://127.0.0.1:" + std::to_string(testing::refusedPort());
  EXPECT_EQ(failure(Platform(session, refused), "w1"),
            "Post \"" + refused + "/workspaces/w1/a2a\": connection refused");
  EXPECT_EQ(failure(Platform(session, ""), "w1"),
            "Post \"/workspaces/w1/a2a\": unsupported protocol scheme \"\"");
  std::string bad = failure(Platform(session, "http://[::1"), "w1");
  EXPECT_EQ(bad.rfind("parse \"http://[::1/workspaces/w1/a2a\": ", 0), 0u) << bad;
}

TEST_F(RawExchange, SharesTheConnectionWithTheClient) {
  fake.on("POST", "/workspaces/w1/a2a", Reply{200, R"({"result":"ok"})"});
  const Platform p(session, fake.url());
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(p.SendA2A("w1", "a1", "m"));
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
