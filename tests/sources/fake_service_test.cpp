// The loopback fake base itself: routing precedence, scripted sequences, the request log.
#include <gtest/gtest.h>

#include "kit/fake_service.h"
#include "sources/http.h"

namespace telvane::kit {
namespace {

TEST(FakeService, EachFakeHasItsOwnLoopbackAddress) {
  FakeService a;
  FakeService b;
  // Distinct hosts let tests of per-host behaviour, such as request spacing, treat two fakes as
  // separate sites.
  EXPECT_NE(a.host(), b.host());
  EXPECT_EQ(a.host().rfind("127.", 0), 0u);
  EXPECT_GT(a.port(), 0);
}

TEST(FakeService, LaterRoutesAndQueryRoutesTakePrecedence) {
  FakeService fake;
  sources::HttpClient client;
  fake.answer("GET", "/q", Reply::text("default"));
  // This narrower route wins only when the query value matches: 삼성 gets "samsung", while 엘지 falls
  // through to "default". The POST route added next shares the path but leaves GET answers alone.
  fake.answer_for_query("GET", "/q", "query", "삼성", Reply::text("samsung"));
  fake.answer("POST", "/q", Reply::text("posted"));

  auto get = [&](std::string q) {
    sources::HttpRequest r = sources::HttpRequest::get(fake.url("/q"));
    r.query = {{"query", std::move(q)}};
    return client.send(r).body;
  };
  EXPECT_EQ(get("삼성"), "samsung");
  EXPECT_EQ(get("엘지"), "default");
  EXPECT_EQ(client.send(sources::HttpRequest::post(fake.url("/q"), "x", "text/plain")).body, "posted");
  EXPECT_EQ(client.get(fake.url("/nothing")).status, 404);

  const auto log = fake.requests();
  // The unmatched 404 request is logged too, making four entries. Counting by path ignores the
  // method: two GETs and one POST give three for /q.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].seq, 0u);
  EXPECT_EQ(log[2].method, "POST");
  EXPECT_EQ(log[2].body, "x");
  EXPECT_LE(log[0].arrival, log[3].arrival);
  EXPECT_EQ(fake.count("/q"), 3u);
  fake.clear_log();
  EXPECT_EQ(fake.count(), 0u);
}

TEST(FakeService, StopsPromptlyWhileAnswersAreDelayed) {
  auto fake = std::make_unique<FakeService>();
  Reply slow = Reply::text("never");
  slow.delay = 20;
  fake->answer("GET", "/slow", slow);
  sources::HttpClient client;
  std::thread caller([&] {
    // Stopping the fake may break the pending request, and an exception leaving a thread's
    // function would terminate the whole test program.
    try {
      client.get(fake->url("/slow"), 30);
    } catch (const sources::TransportError&) {
    }
  });
  // Once the request has arrived, the caller is done reading the fake pointer to build its URL, so
  // the reset below cannot race with that read.
  ASSERT_TRUE(fake->wait_for(1, 5));
  fake.reset();  // must not wait out the 20-second delay
  caller.join();
  SUCCEED();
}

}  // namespace
}  // namespace telvane::kit
