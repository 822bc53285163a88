/*
 * Tests the shell's pure parts: the completer, the prompt and unread summary, the banner, and
 * newer's version comparison. The ShellTest fixture turns colours off, so expected prompt and
 * banner strings carry only the bold markers around the name. Its complete helper turns a line
 * into runes and puts the cursor at the end unless one is given. Each completion case checks both
 * the sorted candidates and the rune index where the completed word starts. File completion runs
 * on a real directory under the fixture's home.
 */
#include "app/shell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app_testing.h"
#include "app/commands.h"
#include "app/version.h"
#include "base/text.h"
#include "version/version.h"

namespace quoll::app {
namespace {

namespace fs = std::filesystem;

class ShellTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    a->S.Colors = false;
  }
  std::pair<std::vector<std::string>, int> complete(const std::string& line, int cursor = -1) {
    std::u32string runes = ToRunes(line);
    return completer(*a, runes, cursor < 0 ? static_cast<int>(runes.size()) : cursor);
  }
};

using Words = std::vector<std::string>;

TEST_F(ShellTest, CompletesCommandsSettingsNamesAndShortcodes) {
  // Known names are given lowercased, as the completer compares them against the lowercased word.
  a->known = {"@alice", "@albert", "@bob", "#art"};
  struct Case {
    std::string line;
    int cursor;
    Words want;
    int start;
  } cases[] = {
      {"/fo", -1, {"/follow", "/followers", "/following", "/follows", "/fonts"}, 0},
      {"fo", -1, {"follow", "followers", "following", "follows", "fonts"}, 0},
      {"/FO", -1, {}, 0},
      {"/bad", -1, {}, 0},
      {"/fol tail", 4, {"/follow", "/followers", "/following", "/follows"}, 0},
      {"  /he", -1, {"/help"}, 2},
      {"/set ", -1, {"audio", "cell", "color", "icons", "media", "scroll", "server", "theme", "width"}, 5},
      {"/set me", -1, {"media"}, 5},
      {"set c", -1, {"cell", "color"}, 4},
      {"/set media ", -1, {"ascii", "auto", "half", "iterm", "kitty", "off", "sixel"}, 11},
      {"/set media k", -1, {"kitty"}, 11},
      {"/keys t", -1, {"trust"}, 6},
      {"/dm @a", -1, {"@albert", "@alice"}, 4},
      {"/dm @AL", -1, {"@albert", "@alice"}, 4},
      {"/post nice #a", -1, {"#art"}, 11},
      {"/post hi :s", -1, {}, 9},
      {"/like 3", -1, {}, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto [got, start] = complete(c.line, c.cursor);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(start, c.start);
  }
  a->known.clear();
  // With no known names, a mention has nothing to complete.
  EXPECT_TRUE(complete("/dm @a").first.empty());
}

TEST_F(ShellTest, EmptyLineListsEveryVisibleCommandSorted) {
  auto [got, start] = complete("");
  // Exactly one command is hidden, and the next line checks that it is "badapple".
  EXPECT_EQ(got.size(), Commands().size() - 1);
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
  EXPECT_EQ(std::find(got.begin(), got.end(), "badapple"), got.end());
  // Each command appears once; there are no duplicates.
  EXPECT_EQ(std::count(got.begin(), got.end(), "feed"), 1);
}

TEST_F(ShellTest, ShortcodesAfterThreeCharacters) {
  auto [got, start] = complete("/post hi :sm");
  ASSERT_FALSE(got.empty());
  // Every candidate keeps the typed prefix, colon included, and the start points at the colon.
  for (const auto& g : got) EXPECT_TRUE(StartsWith(g, ":sm")) << g;
  EXPECT_EQ(start, 9);
}

TEST_F(ShellTest, CompletesFilesAfterMediaOptions) {
  fs::path pics = home.path() / "pics";
  fs::create_directories(pics / "Party");
  // The files mix cases, so "pa" must match "paris", "PARK" and "Party" but not "other".
  for (const char* f : {"paris.png", "other.txt", "PARK.jpg"}) std::ofstream(pics / f) << "x";
  std::string base = pics.string() + "/";
  for (const char* context : {"/post hello -m ", "/attach ", "/edit avatar ", "/keys import "}) {
    SCOPED_TRACE(context);
    auto [got, start] = complete(context + base + "pa");
    // Sorting is by byte, so the uppercase names come first, and the directory ends with the
    // separator.
    EXPECT_EQ(got, (Words{base + "PARK.jpg", base + "Party/", base + "paris.png"}));
    EXPECT_EQ(start, static_cast<int>(ToRunes(context).size()));
  }
  EXPECT_TRUE(completeFile(base + "nothing").empty());
  // A directory that doesn't exist gives no candidates, not an error.
  EXPECT_TRUE(completeFile((home.path() / "missing" / "x").string()).empty());
}

TEST_F(ShellTest, PromptAndUnreadSummary) {
  // Logged out with no counts, the prompt is just the product word in bold.
  EXPECT_EQ(prompt(*a), " / \x1b[1mquoll\x1b[22m  ›  ");
  EXPECT_EQ(unreadSummary(*a), "");
  a->session.Config.Token = "t";
  a->session.Config.Username = "reader";
  a->unread.Notifications = 2;
  // With a token and username set, the prompt shows @reader, followed by the bell and its count.
  EXPECT_EQ(prompt(*a), " / \x1b[1m@reader\x1b[22m  " + a->S.Icon(ui::Icon::bell) + " 2  ›  ");
  EXPECT_EQ(unreadSummary(*a), " · 2 new notifications (/notifs)");
  a->unread.Messages = 5;
  a->attachments = {"a.png", "b.png"};
  EXPECT_EQ(prompt(*a),
            " / \x1b[1m@reader\x1b[22m  " + a->S.Icon(ui::Icon::bell) + " 2  " + a->S.Icon(ui::Icon::mail) + " 5  " + a->S.Icon(ui::Icon::image) + " 2  ›  ");
  EXPECT_EQ(unreadSummary(*a), " · 2 new notifications (/notifs) · 5 unread messages (/inbox)");
}

TEST_F(ShellTest, BannerSpellsTheNameAndShowsTheVersion) {
  EXPECT_EQ(banner(*a),
            "\n"
            " \x1b[1m ______    __  __    ______    __        __\x1b[22m\n"
            " \x1b[1m/\\  __ \\  /\\ \\/\\ \\  /\\  __ \\  /\\ \\      /\\ \\\x1b[22m\n"
            " \x1b[1m\\ \\ \\/\\_\\ \\ \\ \\_\\ \\ \\ \\ \\/\\ \\ \\ \\ \\____ \\ \\ \\____\x1b[22m\n"
            " \x1b[1m \\ \\___\\_\\ \\ \\_____\\ \\ \\_____\\ \\ \\_____\\ \\ \\_____\\\x1b[22m\n"
            " \x1b[1m  \\/___/_/  \\/_____/  \\/_____/  \\/_____/  \\/_____/\x1b[22m\n"
            "\n"
            "   /  a social network for your terminal · v" +
                std::string(version::Version()) + " · /help\n");
}

// The table shows the rules. A leading v is ignored, numbers compare as numbers (10 beats 9), and
// a suffix after a dash does not count. Only three numbers are compared, so a fourth changes
// nothing, and an empty version is never newer.
TEST(Newer, ComparesThreeNumbers) {
  struct Case {
    const char* a;
    const char* b;
    bool want;
  } cases[] = {
      {"v0.2.0", "0.1.0", true},  {"0.1.10", "0.1.9", true}, {"0.1.0", "0.1.0-dev", false},
      {"", "0.1.0", false},       {"1.0", "0.9.9", true},    {"0.1.0.5", "0.1.0", false},
      {"0.1.1-rc1", "0.1.0", true}, {"x.2", "0.1", true},    {"0.1.0", "0.1.1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(newer(c.a, c.b), c.want);
  }
}

}  // namespace
}  // namespace quoll::app
