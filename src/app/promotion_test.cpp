/*
 * Tests the /stats argument reading, the exact bytes of the statistics CSV, and the statistics and
 * boosts blocks as printed. The table tests decode JSON with testing::decode and compare results
 * field by field or byte for byte. The block tests use an AppTest fixture: each sets the terminal
 * columns, prints a Block through the App and compares the plain lines, so widths, padding and
 * truncation are checked exactly. Relative times are built as offsets from testing::T0.
 */
#include "app/promotion.h"

#include "app/app_testing.h"

namespace quoll::app {
namespace {

using testing::decode;
using testing::T0;

// The cases cover a period outside 7 and 90 falling back to 30, file names that count only after a
// leading "export", the last number and the last name winning, and a default file name that
// follows the final period.
TEST(StatsArgs, DaysAndFile) {
  struct Case {
    std::vector<std::string> args;
    int64_t days;
    bool exported;
    std::string file;
  } cases[] = {
      {{}, 30, false, ""},
      {{"7"}, 7, false, ""},
      {{"90"}, 90, false, ""},
      {{"14"}, 30, false, ""},
      {{"mine.csv", "7"}, 7, false, ""},  // a file name only counts after "export"
      {{"7", "export"}, 7, false, ""},
      {{"export"}, 30, true, "quoll-stats-30d.csv"},
      {{"EXPORT", "7"}, 7, true, "quoll-stats-7d.csv"},
      {{"export", "90", "mine.csv"}, 90, true, "mine.csv"},
      {{"export", "mine.csv", "90"}, 90, true, "mine.csv"},
      {{"export", "7", "a.csv", "90", "b.csv"}, 90, true, "b.csv"},
      {{"export", "90", "7"}, 7, true, "quoll-stats-7d.csv"},
      {{"export", "-7"}, 30, true, "quoll-stats-30d.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    StatsArgs got = ParseStatsArgs(c.args);
    EXPECT_EQ(got.Days, c.days);
    EXPECT_EQ(got.Export, c.exported);
    EXPECT_EQ(got.File, c.file);
  }
}

// The first best post tests escaping and the dropping of control characters, and the second tests
// truncation of a 70-character text; the empty Stats gives only the headers and a totals row of
// zeros.
TEST(StatsCSV, ExactBytes) {
  auto st = decode<api::Stats>(R"({"days": 7,
    "totals": {"posts": 2, "views": 120, "likes": 5, "reposts": 1, "replies": 3, "quotes": 1,
               "new_followers": 4, "followers": 10},
    "engagement_rate": 0.083,
    "daily": [{"day": "2026-03-14", "views": 20}, {"day": "2026-03-15", "views": 100}],
    "top": [
      {"id": 1, "text": "say \"hi\" \\ to\tall \u0001 of you, ünïcødé\nfriends", "url": "https://q/@a/1",
       "counts": {"views": 80, "likes": 4, "reposts": 1, "replies": 2, "quotes": 1}},
      {"id": 2, "text": "0123456789012345678901234567890123456789012345678901234567890123456789",
       "url": "https://q/@a/2\n,evil", "counts": {"views": 40}}]})");
  EXPECT_EQ(StatsCSV(st),
            "day,views\n"
            "2026-03-14,20\n"
            "2026-03-15,100\n"
            "\n"
            "total,posts,views,likes,reposts,replies,quotes,new_followers\n"
            ",2,120,5,1,3,1,4\n"
            "\n"
            "top post,url,views,likes,reposts,replies\n"
            "\"say \\\"hi\\\" \\\\ to\\tall \\x01 of you, ünïcødé friends\",https://q/@a/1,80,4,1,2\n"
            // 59 characters and the ellipsis; a line break in a field from the server is dropped.
            "\"01234567890123456789012345678901234567890123456789012345678…\",https://q/@a/2,evil,40,0,0,0\n");
  EXPECT_EQ(StatsCSV(api::Stats{}),
            "day,views\n\ntotal,posts,views,likes,reposts,replies,quotes,new_followers\n,0,0,0,0,0,0,0\n\n"
            "top post,url,views,likes,reposts,replies\n");
}

class PromotionBlocks : public testing::AppTest {};

TEST_F(PromotionBlocks, StatsFiguresRateAndChart) {
  // Days 1 to 30 have 1000 views and days 31 to 90 have 1 to 60, so a chart that held all 90 days
  // would be flattened by the first 30; a chart of the last 60 days rises steadily.
  columns = 73;  // a text width of 60
  std::string daily;
  for (int i = 1; i <= 90; ++i)
    daily += std::string(i > 1 ? "," : "") + R"({"day":"d)" + std::to_string(i) + R"(","views":)" +
             std::to_string(i <= 30 ? 1000 : i - 30) + "}";
  auto st = decode<api::Stats>(R"({"days":90,"totals":{"posts":3,"views":1234,"likes":56,"reposts":7,
      "replies":8,"new_followers":9},"engagement_rate":0.0456,"daily":[)" + daily + "]}");
  a->Print(statsBlock(*a, st));
  std::vector<std::string> got = plainLines();
  std::string chart;
  // The expected level of each value is v * 7 / 60: a value of 1 gives the lowest block and 60 the
  // full one.
  for (int v = 1; v <= 60; ++v) chart += std::vector<std::string>{"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"}[v * 7 / 60];
  // The dates line is 60 cells, "d1", 55 spaces and "d90"; it shows day 1 although the chart
  // starts at day 31.
  std::vector<std::string> want = {
      "         1.2k    views         56      likes         7       reposts       ",
      "         8       replies       3       posts         9       new followers ",
      "",
      "         engagement 4.6 % of the views",
      "",
      "         " + chart,
      "         d1" + std::string(60 - 5, ' ') + "d90",
  };
  EXPECT_EQ(got, want);

  // Without a rate there is no line for it, nor the empty line before it;
  // without days, no dates.
  out.clear();
  // Without days the sparkline row holds only the margin, and no dates line follows, which leaves
  // four lines.
  a->Print(statsBlock(*a, decode<api::Stats>(R"({"days":7,"daily":[]})")));
  got = plainLines();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[2], "");
  EXPECT_EQ(got[3], "         ");
}

TEST_F(PromotionBlocks, BoostsListing) {
  // At this width, the text of boost 12 is cut to 26 characters plus the ellipsis, before it
  // reaches its line break.
  columns = 40;  // a text width of 27
  auto list = decode<api::BoostList>(R"({"quota":{"monthly_left":2,"credits":5,"price":"€2","hours":24},
    "boosts":[
      {"id":12,"post":340,"active":true,"ends":)" + std::to_string(T0 + 5 * 3600 + 60) + R"(,"impressions":1500,
       "gained":{"views":30,"likes":4,"reposts":1,"replies":2},"text":"a post that is longer than the width\nof the terminal"},
      {"id":3,"post":7,"active":false,"ends":)" + std::to_string(T0 - 2 * 86400) + R"(,"impressions":0,
       "gained":{"likes":1},"text":"short"}]})");
  // Ends at T0 plus 5 h 1 min prints "ends in 5h", T0 minus two days prints "ended 2d", and 1500
  // impressions print as 1.5k.
  a->Print(boostsBlock(*a, list));
  std::vector<std::string> want = {
      "         2 left this month   5 bought",
      "",
      "         b12   running, ends in 5h   #340",
      "         a post that is longer than…",
      "         1.5k impressions · +30 views · +4 likes · +1 reposts · +2 replies",
      "",
      "         b3   ended 2d   #7",
      "         short",
      "         0 impressions · +0 views · +1 likes · +0 reposts · +0 replies",
      "",
  };
  EXPECT_EQ(plainLines(), want);
}

}  // namespace
}  // namespace quoll::app
