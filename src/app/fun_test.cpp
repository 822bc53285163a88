/*
 * Tests the emote command through App::Run, on a fresh app whose data folder is a new temporary
 * directory and whose output goes into a string. Each check clears `out`, runs one command line
 * and searches the captured text for exact rows, so the expected strings spell out the layout:
 * nine blanks of indent, cells 17 columns wide joined by one blank, trailing blanks included. Run
 * returning nullopt means the command succeeded.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/app.h"
#include "term/term.h"

namespace quoll::app {
namespace {

namespace fs = std::filesystem;

// An app on an 80-column terminal that prints without colours into `out`.
class EmoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quoll-emote-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer itself, which is why `dir` is taken from tmpl only
    // after the call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    ::setenv("QUOLL_HOME", dir.c_str(), 1);
    ::setenv("COLUMNS", "80", 1);
    // The variables are set before App::New, so they are already in place when the app is built.
    a = App::New();
    a->capture = &out;
    // Colours off keeps escape sequences out of `out`, so the rows below can be matched as plain
    // text.
    a->S.Colors = false;
  }
  void TearDown() override {
    // The folder and both variables are removed so that no test sees another's data or settings.
    fs::remove_all(dir);
    ::unsetenv("QUOLL_HOME");
    ::unsetenv("COLUMNS");
  }
  fs::path dir;
  std::unique_ptr<App> a;
  std::string out;
};

// "/emote  ROCKET " shows that a leading slash, extra blanks and upper case are accepted; in the
// last case ":face_holdin…" is 13 columns, plus 2 for the emoji and 2 blanks, making 17.
TEST_F(EmoteTest, SearchPrintsAGridOfThreeCellsOnEightyColumns) {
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
  int rows = 0;
  // Each grid row starts with a newline and nine blanks; 9 + 3 × 17 + 2 = 62 columns is a full row
  // of three cells with two blanks between them.
  for (size_t at = 0; (at = out.find("\n         ", at)) != std::string::npos; ++at) {
    size_t end = out.find('\n', at + 1);
    EXPECT_EQ(term::Width(out.substr(at + 1, end - at - 1)), 9 + 3 * 17 + 2);
    ++rows;
  }
  // 20 full rows show 60 flags; the remaining 210 are reported below instead of printed.
  EXPECT_EQ(rows, 20);  // the first 60 of 270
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
  // The query is echoed quoted, with its own quotes and its tab escaped.
  EXPECT_NE(out.find("   No emoji for \"\\\"zz\\tq\\\"\"\n"), std::string::npos) << out;

  out.clear();
  ASSERT_EQ(a->Run("emote all"), std::nullopt);
  for (const char* name : {":grinning:", ":+1:", ":rocket:", ":scotland:"})
    EXPECT_NE(out.find(name), std::string::npos) << name;
}

}  // namespace
}  // namespace quoll::app
