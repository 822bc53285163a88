// Views by day, statistics and boosts, on a store whose clock the tests move.
#include <gtest/gtest.h>

#include <memory>

#include "store/store.h"
#include "support/server.h"

namespace quoll::server::store {
namespace {

constexpr int64_t kHour = 3600, kDay = 24 * kHour;
constexpr int64_t kStart = 1773576000;  // 2026-03-15 12:00 UTC

class Promotion : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Store::Open({dir_.path(), true, "http://q"});
    ASSERT_TRUE(opened) << opened.error().text;
    st_ = std::move(*opened);
    // The store reads its time from `now_`, so each test moves the clock by assigning to that
    // field instead of waiting.
    st_->SetClock([this] { return now_; });
  }

  // The answer of an operation that must succeed, as a tree.
  json ok(const Result<std::string>& r) {
    EXPECT_TRUE(r) << (r ? "" : r.error().text);
    return r ? json::parse(*r) : json();
  }
  // The HTTP status of a refusal.
  int refused(const Result<std::string>& r) {
    // A success reads as 200, and an error that carries no refusal reads as -1, so a test can
    // compare against any expected status.
    if (r) return 200;
    const auto* why = RefusalOf(r.error());
    return why ? why->status : -1;
  }

  int64_t user(const std::string& name) {
    return ok(st_->Register({{"username", name}, {"password", "password-" + name}}))["user"]["id"].get<int64_t>();
  }
  int64_t post(int64_t who, const std::string& text) {
    return ok(st_->Publish(who, {{"text", text}}))["post"]["id"].get<int64_t>();
  }
  void view(int64_t who, int64_t p) { ok(st_->Events(who, {{"events", {{{"post", p}, {"kind", "view"}}}}})); }
  json stats(int64_t who, int64_t days) { return ok(st_->Stats(who, days)); }
  json feed(int64_t who) { return ok(st_->Feed(who, "foryou", std::nullopt, {})); }

  quoll::testing::TempDir dir_;
  int64_t now_ = kStart;
  std::unique_ptr<Store> st_;
};

// Bob views twice on the first day and once more on the next, Alice views her own post and Carol
// views once. That is 2 views on 2026-03-15 and 1 on 2026-03-16, 3 in all.
TEST_F(Promotion, ViewsCountOncePerReaderAndDayAndNeverTheAuthors) {
  int64_t alice = user("alice"), bob = user("bob"), carol = user("carol");
  int64_t p = post(alice, "hello");
  view(bob, p);
  view(bob, p);
  view(alice, p);
  view(carol, p);
  // One day later the same reader counts again, because views are kept once per reader, post and
  // day.
  now_ += kDay;
  view(bob, p);
  view(bob, p);

  json s = stats(alice, 7);
  EXPECT_EQ(s["totals"]["views"], 3);
  ASSERT_EQ(s["daily"].size(), 7u);
  // Stats asked on the second day with a 7-day period cover 2026-03-10 to 2026-03-16. The first
  // day lands at index 5 and the current day at index 6.
  EXPECT_EQ(s["daily"][5], json({{"day", "2026-03-15"}, {"views", 2}}));
  EXPECT_EQ(s["daily"][6], json({{"day", "2026-03-16"}, {"views", 1}}));
  // Days without views still get an entry, with zero views.
  EXPECT_EQ(s["daily"][0], json({{"day", "2026-03-10"}, {"views", 0}}));
  auto got = ok(st_->Post(alice, p));
  EXPECT_EQ(got["post"]["counts"]["views"], 3);
}

// Each period asked gives the same totals, because everything counted happened today. Anything
// outside 7 or 90 days, including 14, 0 and -7, is answered as 30 days.
TEST_F(Promotion, StatsCoverThePeriodAsked) {
  int64_t alice = user("alice"), bob = user("bob"), carol = user("carol");
  // Before the periods: counted in none of the totals below.
  now_ -= 100 * kDay;
  int64_t old = post(alice, "long ago");
  view(bob, old);
  ok(st_->Toggle(bob, old, "like", true));
  now_ += 100 * kDay;

  int64_t p = post(alice, "today");
  int64_t q = post(alice, "also today");
  for (int64_t who : {bob, carol}) view(who, p);
  view(bob, q);
  ok(st_->Toggle(bob, p, "like", true));
  ok(st_->Toggle(alice, p, "like", true));  // the author's own: not engagement
  ok(st_->Toggle(carol, p, "repost", true));
  post(carol, "answer");
  ok(st_->Publish(carol, {{"text", "a reply"}, {"reply_to", p}}));
  ok(st_->Publish(bob, {{"text", "a quote"}, {"quote_of", q}}));
  ok(st_->Follow(bob, "alice", true));

  struct Case {
    int64_t asked, days;
  } cases[] = {{7, 7}, {30, 30}, {90, 90}, {14, 30}, {0, 30}, {-7, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    json s = stats(alice, c.asked);
    EXPECT_EQ(s["days"], c.days);
    EXPECT_EQ(s["daily"].size(), static_cast<size_t>(c.days));
    // Bob and Carol on `p` plus Bob on `q` make 3 views today.
    EXPECT_EQ(s["daily"].back(), json({{"day", "2026-03-15"}, {"views", 3}}));
    EXPECT_EQ(s["totals"], json({{"posts", 2},
                                 {"views", 3},
                                 {"likes", 1},
                                 {"reposts", 1},
                                 {"replies", 1},
                                 {"quotes", 1},
                                 {"new_followers", 1},
                                 {"followers", 1}}));
    // Engagement is 1 like, 1 repost, 1 reply and 1 quote from others, over 3 views: 4/3.
    EXPECT_DOUBLE_EQ(s["engagement_rate"].get<double>(), 4.0 / 3.0);
    ASSERT_EQ(s["top"].size(), 2u);
    // `p` has 2 views and `q` has 1, so `p` ranks first. The old post's views fall outside every
    // period.
    EXPECT_EQ(s["top"][0]["id"], p);
    EXPECT_EQ(s["top"][1]["id"], q);
  }
  // Without views there is no rate, and no best post.
  json none = stats(carol, 7);
  EXPECT_FALSE(none.contains("engagement_rate")) << none.dump();
  EXPECT_EQ(none["top"], json::array());
  EXPECT_EQ(none["totals"]["posts"], 2);
}

// The monthly allowance is three boosts, since the first leaves 2. Boosting someone else's post
// gives 403, and a missing post gives 404.
TEST_F(Promotion, BoostsComeFromTheAllowanceThenFromBoughtOnes) {
  int64_t alice = user("alice"), bob = user("bob");
  std::vector<int64_t> mine;
  for (int i = 0; i < 5; ++i) mine.push_back(post(alice, "post " + std::to_string(i)));
  int64_t theirs = post(bob, "not alice's");

  EXPECT_EQ(refused(st_->Boost(alice, theirs)), 403);
  EXPECT_EQ(refused(st_->Boost(alice, 9999)), 404);
  json first = ok(st_->Boost(alice, mine[0]));
  EXPECT_EQ(first["boost"]["post"], mine[0]);
  EXPECT_EQ(first["boost"]["kind"], "monthly");
  // A boost lasts 24 hours from the moment it starts.
  EXPECT_EQ(first["boost"]["ends"], kStart + 24 * kHour);
  EXPECT_EQ(first["boost"]["active"], true);
  EXPECT_EQ(first["boost"]["text"], "post 0");
  EXPECT_EQ(first["quota"], json({{"monthly_left", 2}, {"credits", 0}, {"price", "€2"}, {"hours", 24}}));
  auto again = st_->Boost(alice, mine[0]);
  // A post that is already boosted is refused with 409 and uses up no allowance.
  EXPECT_EQ(refused(again), 409);

  ok(st_->Boost(alice, mine[1]));
  EXPECT_EQ(ok(st_->Boost(alice, mine[2]))["quota"]["monthly_left"], 0);
  auto none = st_->Boost(alice, mine[3]);
  ASSERT_EQ(refused(none), 402);
  // The refusal names the first day of the next month as the day of the next allowance.
  EXPECT_EQ(none.error().text, "no boosts left this month : the next ones come on 2026-04-01");

  // The quota is on the user's own record only.
  EXPECT_EQ(ok(st_->Me(alice))["user"]["boosts"]["monthly_left"], 0);
  EXPECT_FALSE(ok(st_->User(bob, "alice"))["user"].contains("boosts"));

  // A bought boost is spent only after the monthly allowance is used up, and the credits fall back
  // to zero.
  ASSERT_FALSE(st_->GrantBoosts(alice, 1));
  json bought = ok(st_->Boost(alice, mine[3]));
  EXPECT_EQ(bought["boost"]["kind"], "credit");
  EXPECT_EQ(bought["quota"]["credits"], 0);

  // A boost ends; the allowance comes back with the month.
  now_ += 25 * kHour;
  json list = ok(st_->Boosts(alice));
  ASSERT_EQ(list["boosts"].size(), 4u);
  EXPECT_EQ(list["boosts"][0]["post"], mine[3]);
  EXPECT_EQ(list["boosts"][3]["active"], false);
  // An ended boost frees the post, but March's allowance is still spent, so the answer is 402
  // rather than 409.
  EXPECT_EQ(refused(st_->Boost(alice, mine[0])), 402);
  // Seventeen days after the start is 2026-04-01 at 12:00, a new month, so one boost leaves 2
  // again.
  now_ = kStart + 17 * kDay;  // April
  EXPECT_EQ(ok(st_->Boost(alice, mine[0]))["quota"]["monthly_left"], 2);
  EXPECT_EQ(ok(st_->Boosts(bob))["boosts"], json::array());
}

// Thirty filler posts from Carol give Bob a full first page of 20, so the boost gets a slot among
// ranked posts.
TEST_F(Promotion, ARunningBoostReachesOtherPeoplesForYouOncePerPage) {
  int64_t alice = user("alice"), bob = user("bob"), carol = user("carol");
  int64_t boosted = post(alice, "look at this");
  for (int i = 0; i < 30; ++i) post(carol, "filler " + std::to_string(i));
  int64_t id = ok(st_->Boost(alice, boosted))["boost"]["id"].get<int64_t>();

  auto boostedIn = [&](const json& page) {
    int n = 0;
    for (const auto& p : page["posts"])
      if (p["id"] == boosted) {
        EXPECT_EQ(p["reason"], "Boosted");
        ++n;
      }
    return n;
  };
  json page = feed(bob);
  EXPECT_EQ(boostedIn(page), 1);
  // The boost takes the third slot of the page.
  EXPECT_EQ(page["posts"][2]["id"], boosted);
  EXPECT_EQ(page["posts"].size(), 20u);
  EXPECT_EQ(boostedIn(feed(alice)), 0) << "not to its author";
  // Not again on a later page of the same list.
  json later = ok(st_->Feed(bob, "foryou", std::nullopt, {boosted}));
  EXPECT_EQ(boostedIn(later), 0);
  // Not to someone who hid it.
  ok(st_->Events(carol, {{"events", {{{"post", boosted}, {"kind", "hide"}}}}}));
  EXPECT_EQ(boostedIn(feed(carol)), 0);

  // Moving on 2 hours and a minute puts the next impression two hours after the first. The hour in
  // between has none.
  now_ += 2 * kHour + 60;
  EXPECT_EQ(boostedIn(feed(bob)), 1);
  view(bob, boosted);
  ok(st_->Toggle(bob, boosted, "like", true));
  json b = ok(st_->Boosts(alice))["boosts"][0];
  // Two pages shown to Bob give 2 impressions. His view and like while the boost runs count as
  // gained.
  EXPECT_EQ(b["impressions"], 2);
  EXPECT_EQ(b["gained"], json({{"views", 1}, {"likes", 1}, {"reposts", 0}, {"replies", 0}}));

  EXPECT_EQ(refused(st_->BoostCSV(bob, id)), 403);
  EXPECT_EQ(refused(st_->BoostCSV(alice, id + 1)), 404);
  auto csv = st_->BoostCSV(alice, id);
  ASSERT_TRUE(csv) << csv.error().text;
  // The CSV has one row per hour from the boost's start, including hours with nothing, like 13:00.
  EXPECT_EQ(*csv,
            "hour,impressions,views,likes,reposts,replies\n"
            "2026-03-15T12:00:00Z,1,0,0,0,0\n"
            "2026-03-15T13:00:00Z,0,0,0,0,0\n"
            "2026-03-15T14:00:00Z,1,1,1,0,0\n");

  // Once over, the post is back to its own ranking, without the label.
  now_ += 24 * kHour;
  // The boost's 24 hours are over, so it is no longer placed and the post carries no "Boosted"
  // label.
  EXPECT_EQ(boostedIn(ok(st_->Feed(bob, "foryou", std::nullopt, {}))), 0);
}

}  // namespace
}  // namespace quoll::server::store
