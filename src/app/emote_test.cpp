/*
 * Checks /emote's output on an 80-column terminal: search grids, cut names, the more-results hint,
 * the category overview, a word with no match and the full listing.
 */
#include <gtest/gtest.h>

#include "app/app_testing.h"
#include "term/term.h"

namespace quoll::app {
namespace {

// An app on an 80-column terminal that prints without colours.
class EmoteTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // Colours off, so rows compare as plain text without style sequences.
    a->S.Colors = false;
  }
};

TEST_F(EmoteTest, SearchPrintsAGridOfThreeCellsOnEightyColumns) {
  // On 80 columns the grid fits (80 - 9) / 22 = 3 cells per row; input is trimmed and lowercased,
  // so "  ROCKET " finds :rocket:.
  struct Case {
    std::string line, row;
  } cases[] = {
      {"/emote  ROCKET ", "\n         🚀  :rocket:     \n"},
      // Cells are 17 cells wide, joined by one blank; long names are cut.
      {"emote thumbs", "\n         👍  :+1:          👎  :-1:         \n"},
      {"emote face_holding", "\n         🥹  :face_holdin…\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    out.clear();
    ASSERT_EQ(a->Run(c.line), std::nullopt);
    EXPECT_NE(out.find(c.row), std::string::npos) << out;
  }

  out.clear();
  ASSERT_EQ(a->Run("emote flags"), std::nullopt);
  EXPECT_NE(out.find("Emoji · flags"), std::string::npos);
  int gridRows = 0;
  for (size_t at = 0; (at = out.find("\n         ", at)) != std::string::npos; ++at) {
    size_t end = out.find('\n', at + 1);
    // Each row is the 9-blank indent plus three 17-cell cells and the two blanks between them: 62
    // cells.
    EXPECT_EQ(term::Width(out.substr(at + 1, end - at - 1)), 9 + 3 * 17 + 2);
    ++gridRows;
  }
  // 60 results at three per row give 20 rows; the other 210 are counted in the hint.
  EXPECT_EQ(gridRows, 20);  // the first 60 of 270
  EXPECT_NE(out.find("\n\n   210 more : be more precise\n"), std::string::npos) << out;
}

TEST_F(EmoteTest, OverviewNoResultsAndAll) {
  ASSERT_EQ(a->Run("emote"), std::nullopt);
  EXPECT_NE(out.find("         Flags                 🏁 🚩 🎌 🏴 🏳️ 🏳️‍🌈 🏳️‍⚧️ 🏴‍☠️ 🇦🇨 🇦🇩 🇦🇪 🇦🇫 🇦🇬 🇦🇮  269\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("   Write :name: in a post or a message : :rocket: → 🚀 · Tab completes"), std::string::npos);

  out.clear();
  ASSERT_EQ(a->Run("emote \"zz\tq\""), std::nullopt);
  EXPECT_NE(out.find("   No emoji for \"\\\"zz\\tq\\\"\"\n"), std::string::npos) << out;

  out.clear();
  ASSERT_EQ(a->Run("emote all"), std::nullopt);
  for (const char* name : {":grinning:", ":+1:", ":rocket:", ":scotland:"})
    EXPECT_NE(out.find(name), std::string::npos) << name;
}

}  // namespace
}  // namespace quoll::app
