/*
 * Checks the notification lines and the trends listing through the App fixture. Each case decodes
 * a JSON record, prints its block into `out` and compares the rows read without colours. The cases
 * cover the mark for each kind, the unread dot, how excerpts are cut and numbered, and the count
 * wording and numbering of trends.
 */
#include "app/notifs.h"
#include "app/app_testing.h"

namespace quoll::app {
namespace {

using testing::decode;
using testing::T0;

class Notifs : public testing::AppTest {};

TEST_F(Notifs, LinesByKind) {
  // Five minutes and two hours before T0, so the ages print as "5m" and "2h".
  std::string ago5m = std::to_string(T0 - 300), ago2h = std::to_string(T0 - 7200);
  std::string post = R"("post":{"id":1042,"text":"the quick brown fox\njumps over"})";
  struct Case {
    std::string what, json;
    std::vector<std::string> want;
  } cases[] = {
      {"unread like: dot, excerpt cut to the width and numbered",
       R"({"kind":"like","actor":{"username":"bob"},"created":)" + ago5m + "," + post + "}",
       {"  ● ♥  @bob liked your post · 5m", "       “the quick brown fo…” [1]"}},
      {"read reply: the same post keeps its number",
       R"({"kind":"reply","read":true,"actor":{"username":"cy"},"created":)" + ago2h + "," + post + "}",
       {"    ↩  @cy replied · 2h", "       “the quick brown fo…” [1]"}},
      {"follow: no excerpt", R"({"kind":"follow","read":true,"actor":{"username":"dee"},"created":)" + ago5m + "}",
       {"    +  @dee followed you · 5m"}},
      {"like of a removed post: no excerpt",
       R"({"kind":"like","read":true,"actor":{"username":"bob"},"created":)" + ago5m +
           R"(,"post":{"id":7,"removed":true}})",
       {"    ♥  @bob liked your post · 5m"}},
      {"other kinds: no mark, no text", R"({"kind":"zap","read":true,"actor":{"username":"x"},"created":)" + ago5m + "}",
       {"      @x  · 5m"}},
      {"repost, quote and mention", R"({"kind":"quote","read":true,"actor":{"username":"q"},"created":)" + ago5m + "}",
       {"    ❝  @q quoted your post · 5m"}},
  };
  columns = 40;  // text width 27: excerpts of 19 cells
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied for each case, so plainLines reads only this case's rows.
    out.clear();
    a->Print(notificationBlock(*a, decode<api::Notification>(c.json)));
    EXPECT_EQ(plainLines(), c.want);
  }
  // Printing a notification adds its actor's handle to a.known. @bob comes from the like cases and
  // @dee from the follow case.
  EXPECT_TRUE(a->known.count("@bob") && a->known.count("@dee"));
}

TEST_F(Notifs, UnreadDotAndMarksInAccent) {
  a->Print(notificationBlock(*a, decode<api::Notification>(R"({"kind":"mention","actor":{"username":"bob"},"created":1})")));
  const std::string accent = "\x1b[38;5;219m";
  // rfind(…, 0) == 0 checks that the output starts with these bytes: two spaces, then the dot and
  // the mention mark, each wrapped in the accent colour and a foreground reset.
  EXPECT_EQ(out.rfind("  " + accent + "●\x1b[39m " + accent + "@\x1b[39m  ", 0), 0u) << out;
}

TEST_F(Notifs, TrendsNumberedAndCounted) {
  std::vector<api::Trend> trends = {decode<api::Trend>(R"({"tag":"first","posts":1,"authors":1})"),
                                    decode<api::Trend>(R"({"tag":"second","posts":1500})")};
  for (int i = 3; i <= 10; ++i)
    trends.push_back(decode<api::Trend>(R"({"tag":"t)" + std::to_string(i) + R"(","posts":2,"authors":0})"));
  printTrends(*a, trends);
  std::vector<std::string> got = plainLines();
  // Four header rows, one row for each of the 10 trends, then a blank row and the hint: 16 rows.
  ASSERT_EQ(got.size(), 4u + 10 + 2);
  EXPECT_EQ(got[1], "   ▍ Trending");
  // A count of 1 gives the singular "post" and "person".
  EXPECT_EQ(got[4], "   1.  #first  1 post · 1 person");
  // 1500 posts prints as "1.5k". With no authors field there is no people count.
  EXPECT_EQ(got[5], "   2.  #second  1.5k posts");
  EXPECT_EQ(got[12], "   9.  #t9  2 posts · 0 people");
  // Numbers are right-aligned, so "10." lines up under " 9.".
  EXPECT_EQ(got[13], "  10.  #t10  2 posts · 0 people");
  EXPECT_EQ(got[14], "");
  // The hint names the first trend's tag.
  EXPECT_EQ(got[15], "   /tag #first to read one");
  EXPECT_TRUE(a->known.count("#first") && a->known.count("#t10"));
}

TEST_F(Notifs, NoTrends) {
  printTrends(*a, {});
  std::vector<std::string> got = plainLines();
  ASSERT_EQ(got.size(), 5u);
  // With no trends, a single message follows the four header rows.
  EXPECT_EQ(got[4], "   Nothing trending yet.");
}

}  // namespace
}  // namespace quoll::app
