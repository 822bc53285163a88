/*
 * Tests History and the page commands on the AppTest fixture, which supplies the app `a`, its
 * captured `out`, the home folder and the column count. plain() keeps only header lines, which
 * start with "   ▍", and lines indented by exactly three blanks, so the comparisons see headers
 * and hints only. The tests cover the 20-page limit and its survival across runs through
 * list.json, lenient reading of that file, /back, /top and /more moving between stored pages with
 * their hints, and the heights of text cards.
 */
#include "app/history.h"

#include <gtest/gtest.h>

#include "app/app_testing.h"
#include "app/card.h"
#include "base/files.h"

namespace quoll::app {
namespace {

using testing::post;

// A one-post page whose id, username and text all come from `id`, so pages differ and the first ID
// of the oldest page shows which ones survived trimming.
std::vector<api::Post> page(int64_t id) {
  return {post(R"({"id":)" + std::to_string(id) + R"(,"author":{"username":"u)" + std::to_string(id) +
               R"(","name":"U"},"text":"post )" + std::to_string(id) + R"("})")};
}

class HistoryTest : public testing::AppTest {
 protected:
  // The header line and the status lines printed, without styles.
  std::vector<std::string> plain() {
    std::vector<std::string> v;
    for (const std::string& s : plainLines())
      if (s.starts_with("   ▍") || (s.starts_with("   ") && !s.starts_with("    "))) v.push_back(s);
    return v;
  }
};

TEST_F(HistoryTest, KeepsTheLastTwentyPagesAcrossRuns) {
  History h = loadHistory(home.path());
  h.Title = "For You";
  // An empty page is ignored before any save, so list.json is not created.
  h.add({});
  EXPECT_TRUE(h.Pages.empty());
  EXPECT_FALSE(std::filesystem::exists(home.path() / "list.json"));
  // Twenty-one pages: the first is dropped, leaving pages 2 to 21, with Shown at the last index,
  // 19.
  for (int i = 1; i <= 21; ++i) h.add(page(i));
  ASSERT_EQ(h.Pages.size(), 20u);
  EXPECT_EQ(h.Pages.front()[0].ID, 2);
  EXPECT_EQ(h.Shown, 19);

  // The reload reads what add saved, so title, pages and Shown survive a new run.
  History back = loadHistory(home.path());
  EXPECT_EQ(back.Title, "For You");
  EXPECT_EQ(back.Pages, h.Pages);
  EXPECT_EQ(back.Shown, 19);
}

// Case by case: Shown 7 with one page clamps to 0; "x", a bad id and an empty page are dropped and
// -1 clamps to 0; a numeric title and pages given as an object yield nothing.
TEST_F(HistoryTest, FileIsReadLeniently) {
  struct Case {
    std::string file;
    size_t pages;
    int shown;
  } cases[] = {
      {R"({"title":"T","pages":[[{"id":1}],[{"id":2}]],"shown":1})", 2, 1},
      {R"({"title":"T","pages":[[{"id":1}]],"shown":7})", 1, 0},
      {R"({"title":"T","pages":[[{"id":1}],"x",[{"id":"bad"}],[]],"shown":-1})", 1, 0},
      {R"({"title":5,"pages":{}})", 0, 0},
      {"not json", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    History h = History::Decode(c.file);
    EXPECT_EQ(h.Pages.size(), c.pages);
    EXPECT_EQ(h.Shown, c.shown);
  }
}

TEST_F(HistoryTest, BackTopAndMoveBetweenStoredPages) {
  // With no pages /back fails before printing anything.
  EXPECT_EQ(a->Run("back")->text, "no list to go back to : /feed first");
  a->shell = true;
  History& h = a->lists.history;
  h.Title = "For You";
  for (int i = 1; i <= 3; ++i) h.add(page(i));
  // Starting on page 2: /back goes to page 1, a second /back stays there, /more walks forward
  // through stored pages without fetching, and /top returns to the first; each step also checks
  // the Shown saved to the file.
  h.Shown = 1;

  struct Step {
    std::string cmd;
    int shown;
    std::vector<std::string> want;
  } steps[] = {
      {"back", 0, {"   ▍ For You · page 1 / 3", "   /more the next one"}},
      {"back", 0, {"   ▍ For You · page 1 / 3", "   /more the next one"}},
      {"more", 1, {"   ▍ For You · page 2 / 3", "   /back the page before · /top the first one · /more the next one"}},
      {"more", 2, {"   ▍ For You · page 3 / 3", "   /back the page before · /top the first one"}},
      {"top", 0, {"   ▍ For You · page 1 / 3", "   /more the next one"}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.cmd);
    out.clear();
    ASSERT_FALSE(a->Run(s.cmd));
    EXPECT_EQ(h.Shown, s.shown);
    EXPECT_EQ(plain(), s.want);
    EXPECT_EQ(loadHistory(home.path()).Shown, s.shown);
  }
  // The last page with nothing to fetch: /more has nothing to show.
  h.Shown = 2;
  // On the last page with lists.more unset, /more fails instead of fetching.
  EXPECT_EQ(a->Run("more")->text, "nothing more to show : /feed");

  // One page: the title alone and no hint; numbers go on from the list's.
  h.Pages.resize(1);
  a->shell = false;
  // After Reset, Ref(99) takes number 1; showing the page numbers its post next, so Ref(1) reports
  // 2 and the numbering was not restarted.
  a->refs.Reset();
  a->refs.Ref(99);
  out.clear();
  ASSERT_FALSE(a->Run("back"));
  EXPECT_EQ(plain(), (std::vector<std::string>{"   ▍ For You"}));
  EXPECT_EQ(a->refs.Ref(1), 2);
}

TEST_F(HistoryTest, HintsOnTheCommandLineNameTheProgram) {
  a->lists.history.Title = "Following";
  a->lists.history.add(page(1));
  a->lists.history.add(page(2));
  // With lists.more set, the last stored page still offers /more; outside the shell the hints name
  // the program instead of using "/".
  a->lists.more = [] { return Ok(); };
  ASSERT_FALSE(a->Run("back"));
  EXPECT_EQ(plain().back(), "   quoll more the next one");
  out.clear();
  ASSERT_FALSE(a->Run("more"));
  EXPECT_EQ(plain().back(), "   quoll back the page before · quoll top the first one · quoll more the next one");
}

TEST_F(HistoryTest, TextCardHeights) {
  struct Case {
    std::string text;
    int columns, height;
  } cases[] = {
      {"one line", 80, 8},
      {"three\nshort\nlines", 80, 10},
      {"", 80, 6},
      {std::string(200, 'x'), 80, 10},
      {std::string(200, 'x'), 23, 27},
      {"a\n\nb", 40, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    columns = c.columns;
    api::Post p = post(R"({"id":1,"author":{"username":"a"},"text":)" + api::json(c.text).dump() + "}");
    EXPECT_EQ(card(*a, p).Height(), c.height);
  }
}

}  // namespace
}  // namespace quoll::app
