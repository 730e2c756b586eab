// Many exchanges at once: every outcome reaches its own index, no more than the
// asked number are ever in flight, connections are kept and reused, and each
// request is timed on its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "client/http.h"
#include "support/fake_platform.h"
#include "support/run.h"
#include "support/test_ca.h"
#include "support/tls_server.h"

namespace tarn::client {
namespace {

using std::chrono::milliseconds;
using testing::FakePlatform;
using testing::Reply;

struct Settled {
  std::vector<size_t> order;  // indexes as their outcomes came
  std::map<size_t, Result<HttpResponse>> byIndex;
};

Settled runEach(Session& session, const HttpClient& client, const std::vector<std::string>& urls,
                int parallel) {
  Settled s;
  exchangeEach(
      session, client, urls.size(),
      [&](size_t i) {
        return HttpRequest{"GET", urls[i], std::nullopt};
      },
      parallel,
      [&](size_t i, Result<HttpResponse> o, bool) {
        s.order.push_back(i);
        s.byIndex.emplace(i, std::move(o));
      });
  return s;
}

TEST(ExchangeEach, EveryOutcomeReachesItsIndexWithAtMostNInFlight) {
  Session session;
  const std::string refused = "http://127.0.0.1:" + std::to_string(testing::refusedPort()) + "/r";
  for (int parallel : {1, 3, 8}) {
    SCOPED_TRACE(parallel);
    FakePlatform fake;
    std::vector<std::string> urls;
    for (int i = 0; i < 12; ++i) {
      Reply r{200, "answer " + std::to_string(i)};
      r.headDelayMs = i % 4 == 0 ? 150 : 40;  // slow ones overtaken by later ones
      fake.on("GET", "/d/" + std::to_string(i), r);
      urls.push_back(fake.url() + "/d/" + std::to_string(i));
    }
    fake.on("GET", "/d/5", Reply{500, "boom"});
    urls[7] = "http://h\n/x";  // cannot be built: settled without a hop
    urls[9] = refused;
    StringSink trace;
    session.setTrace(&trace);
    Settled s = runEach(session, {}, urls, parallel);
    session.setTrace(nullptr);

    ASSERT_EQ(s.byIndex.size(), urls.size());
    for (size_t i = 0; i < urls.size(); ++i) {
      SCOPED_TRACE(i);
      const Result<HttpResponse>& o = s.byIndex.at(i);
      if (i == 7) {
        EXPECT_EQ(o.error().message(), "parse \"http://h\\n/x\": invalid control character in URL");
      } else if (i == 9) {
        ASSERT_FALSE(o);
        EXPECT_EQ(o.error().message(), "Get \"" + refused + "\": connection refused");
      } else {
        ASSERT_TRUE(o);
        EXPECT_EQ(o->status, i == 5 ? 500 : 200);
        EXPECT_EQ(o->body, i == 5 ? "boom" : "answer " + std::to_string(i));
      }
    }
    if (parallel == 1) {
      EXPECT_EQ(s.order, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    }
    EXPECT_LE(fake.peakInFlight(), parallel);
    if (parallel > 1) {
      EXPECT_GT(fake.peakInFlight(), 1);
    }
    // Kept alive and reused: never more connections than places.
    EXPECT_LE(fake.connections(), parallel);
    EXPECT_EQ(fake.requests().size(), 10u);
    // One trace line per request that was sent.
    EXPECT_EQ(std::count(trace.data.begin(), trace.data.end(), '\n'), 11);
  }
}

TEST(ExchangeEach, EachRequestHasTheWholeBudget) {
  Session session;
  FakePlatform fake;
  Reply slow{200, "ok"};
  slow.headDelayMs = 600;
  fake.on("GET", "/slow", slow);
  // Four answers of 600 ms, two at a time: the run takes longer than one
  // budget, yet every request ends within its own.
  std::vector<std::string> urls(4, fake.url() + "/slow");
  Settled s = runEach(session, HttpClient{milliseconds(1000)}, urls, 2);
  ASSERT_EQ(s.byIndex.size(), 4u);
  for (const auto& [i, o] : s.byIndex) {
    EXPECT_TRUE(o) << i << ": " << o.error().message();
    EXPECT_EQ(o->body, "ok");
  }
}

TEST(ExchangeEach, OverHttp2TheRequestsShareOneConnection) {
  Session session;
  testing::TempDir dir;
  testing::TestCA ca;
  testing::writeFile(dir.path() + "/ca.pem", ca.pem());
  session.settings.trust.file = dir.path() + "/ca.pem";
  testing::TlsServer server(ca.issue({"platform.internal", {"IP:127.0.0.1"}}), testing::TlsServer::Alpn::h2);
  // Started together, the requests wait for the first connection to offer
  // streams instead of opening one each.
  std::vector<std::string> urls(16, server.url() + "/health");
  StringSink trace;
  session.setTrace(&trace);
  Settled s = runEach(session, {}, urls, 8);
  session.setTrace(nullptr);
  ASSERT_EQ(s.byIndex.size(), urls.size());
  for (const auto& [i, o] : s.byIndex) EXPECT_EQ(o->status, 200) << i;
  size_t opened = 0;
  for (size_t at = 0; (at = trace.data.find(", h2\n", at)) != std::string::npos; ++at) ++opened;
  EXPECT_EQ(opened, 1u) << trace.data;
}

TEST(ExchangeEach, NothingToDo) {
  Session session;
  Settled s = runEach(session, {}, {}, 8);
  EXPECT_TRUE(s.order.empty());
}

TEST(ExchangeEach, AnExchangeStartedFromAnOutcomeIsRefused) {
  Session session;
  FakePlatform fake;
  fake.on("GET", "/x", Reply{200, "ok"});
  std::vector<std::string> inner;
  Settled outer = runEach(session, {}, {fake.url() + "/x"}, 1);
  exchangeEach(
      session, {}, 1,
      [&](size_t) {
        return HttpRequest{"GET", fake.url() + "/x", std::nullopt};
      },
      1,
      [&](size_t, Result<HttpResponse>, bool) {
        Result<HttpResponse> o = exchange(session, {}, {"GET", fake.url() + "/x", std::nullopt});
        inner.push_back(!o ? o.error().message() : "sent");
      });
  EXPECT_EQ(outer.byIndex.at(0)->body, "ok");
  EXPECT_EQ(inner, std::vector<std::string>{"an exchange cannot start while another runs"});
  EXPECT_EQ(fake.requests().size(), 2u);
  // Once the outer exchange is over, the session takes new ones.
  EXPECT_EQ(exchange(session, {}, {"GET", fake.url() + "/x", std::nullopt}).value().body, "ok");
}

}  // namespace
}  // namespace tarn::client
