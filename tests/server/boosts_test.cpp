// Boosts and statistics of quoll-server over real HTTP, through the client's
// own api::Client: the routes, who may use them, and the "Boosted" label in
// another user's For You page.
#include <gtest/gtest.h>

#include "api/client.h"
#include "support/server.h"

namespace {

using quoll::api::Client;
using quoll::testing::TestServer;

// Maps a result to 0 on success, to the HTTP status for a server error, and to -1 for any other
// error, so tests can compare one number.
template <class T>
int64_t statusOf(const quoll::Result<T>& r) {
  if (r) return 0;
  const auto* s = quoll::api::AsServerError(r.error());
  return s ? s->Status : -1;
}

// The steps depend on each other: bob's For You shows the boosted post as its only post, and his
// single view event is what later appears as one impression and one gained view in alice's boost
// list, CSV export and statistics.
TEST(BoostsOverHttp, BoostListExportStatsAndTheLabel) {
  TestServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  auto account = [&](const std::string& name) {
    Client c(server.url(), "");
    auto s = c.Register(name, "password-" + name, "");
    EXPECT_TRUE(s) << (s ? "" : s.error().text);
    if (s) c.Token = s->Token;
    return c;
  };
  Client alice = account("alice"), bob = account("bob");
  quoll::api::NewPost p;
  p.Text = "boost me";
  auto made = alice.Publish(p);
  ASSERT_TRUE(made && made->Post);
  const int64_t id = made->Post->ID;

  // Listing boosts needs a session (401), and only the author may boost a post (403).
  EXPECT_EQ(statusOf(Client(server.url(), "").Boosts()), 401);
  EXPECT_EQ(statusOf(bob.BoostPost(id)), 403);
  auto boost = alice.BoostPost(id);
  ASSERT_TRUE(boost) << boost.error().text;
  EXPECT_EQ(boost->Boost.Post, id);
  EXPECT_TRUE(boost->Boost.Active);
  EXPECT_EQ(boost->Quota.MonthlyLeft, 2);
  EXPECT_EQ(boost->Quota.Hours, 24);
  auto twice = alice.BoostPost(id);
  // A second boost of the same post is a 409 conflict whose message points to /boosts.
  ASSERT_EQ(statusOf(twice), 409);
  EXPECT_EQ(twice.error().text, "post " + std::to_string(id) + " is already boosted : /boosts shows how it does");

  auto page = bob.Feed("foryou", std::nullopt);
  ASSERT_TRUE(page) << page.error().text;
  ASSERT_EQ(page->Posts.size(), 1u);
  EXPECT_EQ(page->Posts[0].Reason, "Boosted");
  // Events returns a status that is false on success.
  ASSERT_FALSE(bob.Events({{id, "view"}}));

  auto list = alice.Boosts();
  ASSERT_TRUE(list) << list.error().text;
  ASSERT_EQ(list->Boosts.size(), 1u);
  EXPECT_EQ(list->Boosts[0].Impressions, 1);
  EXPECT_EQ(list->Boosts[0].Gained.at("views"), 1);
  EXPECT_EQ(list->Boosts[0].Text, "boost me");

  const int64_t bid = list->Boosts[0].ID;
  EXPECT_EQ(statusOf(bob.BoostCSV(bid)), 403);
  // bid + 1 names no boost of alice's, so the export is 404.
  EXPECT_EQ(statusOf(alice.BoostCSV(bid + 1)), 404);
  auto csv = alice.BoostCSV(bid);
  ASSERT_TRUE(csv) << csv.error().text;
  // rfind with position 0 checks that the CSV starts with this header line.
  EXPECT_EQ(csv->rfind("hour,impressions,views,likes,reposts,replies\n", 0), 0u) << *csv;
  EXPECT_NE(csv->find(",1,1,0,0,0\n"), std::string::npos) << *csv;

  // A 14-day request is answered with 30 days, while 7 and 90 are kept. Daily has one entry per
  // day, and the last entry holds today's view.
  for (int64_t days : {7, 14, 90}) {
    auto s = alice.Stats(days);
    ASSERT_TRUE(s) << s.error().text;
    EXPECT_EQ(s->Days, days == 14 ? 30 : days);
    EXPECT_EQ(s->Daily.size(), static_cast<size_t>(s->Days));
    EXPECT_EQ(s->Totals.Views, 1);
    EXPECT_EQ(s->Daily.back().Views, 1);
    ASSERT_EQ(s->Top.size(), 1u);
    EXPECT_EQ(s->Top[0].ID, id);
  }
}

}  // namespace
