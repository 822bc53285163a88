/*
 * Table tests check that capability detection reads the environment and the terminal's answers,
 * and sends queries only where it should. A Terminal holds a fake environment and canned answers,
 * and its probe() builds a Probe whose lambdas read those fields and record each request in
 * `asked`, so a case can compare the queries sent as well as the result. Other tests cover
 * ImageMode, the parsing of device-attributes and cell-size answers, and the width and column
 * helpers.
 */
#include "term/caps.h"

#include <gtest/gtest.h>

#include <map>

#include "term/term.h"

namespace quoll::term {
namespace {

using Env = std::map<std::string, std::string>;

struct Terminal {
  Env env;
  bool interactive = true;
  std::string attributes;   // answer to the device-attributes query
  std::string cellSize;     // answer to the cell-size query
  // {0, 0} stands for a window that reports no pixel size, the same value CellPixels returns when
  // its query fails.
  std::pair<int, int> pixels{0, 0};
  std::vector<std::string> asked;

  // Every lambda captures `this`, so the Terminal must outlive the Probe, and fields changed after
  // probe() are still seen; `size` is left empty.
  Probe probe() {
    Probe p;
    p.env = [this](std::string_view name) {
      auto it = env.find(std::string(name));
      return it == env.end() ? std::string() : it->second;
    };
    p.interactive = [this] { return interactive; };
    // Input and output share one flag, so a non-interactive case also stands for output that is
    // not a terminal.
    p.outputIsTerminal = [this] { return interactive; };
    p.query = [this](std::string_view request, char, std::chrono::milliseconds) {
      asked.emplace_back(request);
      // Only the device-attributes request "\x1b[c" gets `attributes`; any other request, such as
      // "\x1b[16t", gets `cellSize`.
      return request == "\x1b[c" ? attributes : cellSize;
    };
    p.cellPixels = [this] { return pixels; };
    return p;
  }
};

// In these cases tmux, screen, vscode and non-interactive sessions send no query, while sixel is
// known only from asking; the cell-size request follows only when the window gives no pixel size,
// as in the case that expects {da} alone with pixels 8x16.
TEST(Detect, FromTheEnvironmentAndTheTerminal) {
  const std::string da = "\x1b[c";
  struct Case {
    const char* name;
    Terminal t;
    std::string graphics, terminal;
    int cellW, cellH;
    // The queries expected, in order; an empty list means nothing may be sent.
    std::vector<std::string> asked;
  } cases[] = {
      {"kitty before iTerm2", {{{"KITTY_WINDOW_ID", "1"}, {"TERM_PROGRAM", "iTerm.app"}}}, "kitty", "iTerm.app", 10, 20, {}},
      {"kitty by TERM", {{{"TERM", "XTERM-KITTY"}}}, "kitty", "xterm-kitty", 10, 20, {}},
      {"ghostty", {{{"TERM", "xterm-ghostty"}}}, "kitty", "xterm-ghostty", 10, 20, {}},
      {"iTerm2 by LC_TERMINAL", {{{"LC_TERMINAL", "iTerm2"}, {"TERM", "xterm-256color"}}}, "iterm", "xterm-256color", 10, 20, {}},
      {"WezTerm", {{{"TERM_PROGRAM", "WezTerm"}}}, "iterm", "WezTerm", 10, 20, {}},
      {"Windows Terminal", {{{"WT_SESSION", "x"}, {"TERM_PROGRAM", "foo"}}, true, "\x1b[?61;6;7;22;23;24;28;32;42c"},
       "", "Windows Terminal", 10, 20, {da}},
      {"sixel answer, cell size asked",
       {{{"TERM", "xterm"}}, true, "junk\x1b[?62;4;22c", "\x1b[6;18;9t"}, "sixel", "xterm", 9, 18, {da, "\x1b[16t"}},
      {"sixel, cell size known from the window",
       {{{"TERM", "xterm"}}, true, "\x1b[?62;4c", "", {8, 16}}, "sixel", "xterm", 8, 16, {da}},
      {"a cell size answer beyond any screen is not taken",
       {{{"TERM", "xterm"}}, true, "\x1b[?62;4c", "\x1b[6;90000;90000t"}, "sixel", "xterm", 10, 20, {da, "\x1b[16t"}},
      {"sixel, no cell size answer", {{{"TERM", "xterm"}}, true, "\x1b[?4c", ""}, "sixel", "xterm", 10, 20, {da, "\x1b[16t"}},
      {"14 is not 4", {{{"TERM", "xterm"}}, true, "\x1b[?64;14c"}, "", "xterm", 10, 20, {da}},
      {"no answer", {{{"TERM", "xterm"}}, true, ""}, "", "xterm", 10, 20, {da}},
      {"inside tmux no query", {{{"TMUX", "/tmp/t"}, {"TERM", "screen-256color"}}, true, "\x1b[?4c"}, "", "screen-256color", 10, 20, {}},
      {"inside screen no query", {{{"TERM", "screen"}}, true, "\x1b[?4c"}, "", "screen", 10, 20, {}},
      {"vscode no query", {{{"TERM_PROGRAM", "vscode"}}, true, "\x1b[?4c"}, "", "vscode", 10, 20, {}},
      {"not interactive no query", {{{"TERM", "xterm"}}, false, "\x1b[?4c"}, "", "xterm", 10, 20, {}},
      {"kitty in tmux by environment", {{{"TMUX", "x"}, {"KITTY_WINDOW_ID", "3"}}, true, "", "", {7, 15}}, "kitty", "", 7, 15, {}},
  };
  for (auto& c : cases) {
    // SCOPED_TRACE tags any failure with the case's name, since every case runs inside one test.
    SCOPED_TRACE(c.name);
    Caps caps = Detect(c.t.probe());
    EXPECT_EQ(caps.Graphics, c.graphics);
    EXPECT_EQ(caps.Terminal, c.terminal);
    // Every case here expects true colour from Detect, even with no COLORTERM set.
    EXPECT_TRUE(caps.TrueColor);
    EXPECT_EQ(caps.CellW, c.cellW);
    EXPECT_EQ(caps.CellH, c.cellH);
    EXPECT_EQ(c.t.asked, c.asked);
  }
}

// A valid "WxH" cell setting replaces the window's 8x16, while "0x16", "12" and "1x20" fall
// outside UsableCell (below kMinCellPixels of 2) and change nothing; "512x512" sits exactly on
// kMaxCellPixels and is kept.
TEST(DetectFromSettings, SettingsOverTheTerminal) {
  struct Case {
    const char* name;
    Settings s;
    Terminal t;
    std::string graphics;
    bool trueColor;
    int cellW, cellH;
  } cases[] = {
      {"auto detects", {"auto", "auto", ""}, {{{"KITTY_WINDOW_ID", "1"}}}, "kitty", true, 10, 20},
      {"sixel detects", {"sixel", "", ""}, {{{"TERM", "xterm"}}, true, "\x1b[?4c"}, "sixel", true, 10, 20},
      {"half does not detect", {"half", "", ""}, {{{"KITTY_WINDOW_ID", "1"}}}, "", false, 10, 20},
      {"piped output does not detect", {"auto", "", ""}, {{{"KITTY_WINDOW_ID", "1"}}, false}, "", false, 10, 20},
      {"COLORTERM truecolor", {"off", "", ""}, {{{"COLORTERM", "truecolor"}}}, "", true, 10, 20},
      {"COLORTERM 24bit", {"off", "", ""}, {{{"COLORTERM", "24bit"}}}, "", true, 10, 20},
      {"COLORTERM is case-sensitive", {"off", "", ""}, {{{"COLORTERM", "TrueColor"}}}, "", false, 10, 20},
      {"WT_SESSION gives true colour", {"off", "", ""}, {{{"WT_SESSION", "1"}}}, "", true, 10, 20},
      {"color 256 wins", {"auto", "256", ""}, {{{"KITTY_WINDOW_ID", "1"}}}, "kitty", false, 10, 20},
      {"color truecolor wins", {"off", "truecolor", ""}, {}, "", true, 10, 20},
      {"cell setting replaces detection", {"auto", "", "9x18"}, {{}, true, "", "", {8, 16}}, "", true, 9, 18},
      {"cell 0x16 ignored", {"auto", "", "0x16"}, {{}, true, "", "", {8, 16}}, "", true, 8, 16},
      {"cell without two numbers ignored", {"auto", "", "12"}, {{}, true, "", "", {8, 16}}, "", true, 8, 16},
      {"cell with junk after", {"off", "", "7x14px"}, {}, "", false, 7, 14},
      {"cell too large ignored", {"off", "", "99999999999x9"}, {}, "", false, 10, 20},
      {"cell beyond any screen's ignored", {"off", "", "100000x20"}, {}, "", false, 10, 20},
      {"cell of one pixel ignored", {"off", "", "1x20"}, {}, "", false, 10, 20},
      {"largest cell taken", {"off", "", "512x512"}, {}, "", false, 512, 512},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Caps caps = DetectFromSettings(c.s, c.t.probe());
    EXPECT_EQ(caps.Graphics, c.graphics);
    EXPECT_EQ(caps.TrueColor, c.trueColor);
    EXPECT_EQ(caps.CellW, c.cellW);
    EXPECT_EQ(caps.CellH, c.cellH);
  }
}

// With no terminal, "auto" gives "off"; an empty media setting acts like "auto", and an unknown
// name is returned unchanged.
TEST(ImageMode, SettingThenProtocol) {
  Caps kitty;
  kitty.Graphics = "kitty";
  EXPECT_EQ(ImageMode("auto", kitty, true), "kitty");
  EXPECT_EQ(ImageMode("auto", Caps{}, true), "half");
  EXPECT_EQ(ImageMode("", Caps{}, true), "half");
  EXPECT_EQ(ImageMode("auto", kitty, false), "off");
  EXPECT_EQ(ImageMode("kitty", Caps{}, false), "kitty");
  EXPECT_EQ(ImageMode("weird", kitty, true), "weird");
}

TEST(Answers, DeviceAttributesAndCellSize) {
  EXPECT_TRUE(HasSixel("\x1b[?62;4;22c"));
  EXPECT_TRUE(HasSixel("\x1b[?4c"));
  EXPECT_FALSE(HasSixel("\x1b[?62;22c"));
  EXPECT_FALSE(HasSixel("\x1b[?64;14c"));
  // Both 14 and 44 contain the digit 4 but are not the parameter 4, so only a whole parameter
  // counts.
  EXPECT_FALSE(HasSixel("\x1b[?62;44c"));
  // Without the leading "\x1b[?" the text is not taken as an answer.
  EXPECT_FALSE(HasSixel("62;4c"));
  EXPECT_FALSE(HasSixel(""));

  EXPECT_EQ(ParseCellSize("\x1b[6;20;10t"), std::make_pair(10, 20));
  EXPECT_EQ(ParseCellSize("typed\x1b[6;17;8tmore"), std::make_pair(8, 17));
  // The height field overflows and comes back as 0, giving (8, 0), which UsableCell later rejects
  // because 0 < 2.
  EXPECT_EQ(ParseCellSize("\x1b[6;99999999999;8t"), std::make_pair(8, 0));
  // Only a reply that starts with 6 (cell size) counts; a reply that starts with 4 is not taken.
  EXPECT_FALSE(ParseCellSize("\x1b[4;600;800t"));
  EXPECT_FALSE(ParseCellSize(""));
}

TEST(Console, WidthAndColumns) {
  // Colour escapes take no cells, so only the five visible characters are counted.
  EXPECT_EQ(Width("\x1b[38;2;1;2;3mcaf\xc3\xa9s\x1b[39m"), 5);
  EXPECT_EQ(Width("\xe4\xb8\xad\xe6\x96\x87"), 4);
  EXPECT_EQ(Width("\x1b[1m\x1b[22m"), 0);
  EXPECT_EQ(Width("\x1b[?25lab"), 2);
  // ParseColumns reads the leading digits and stops at the first other character, and text with no
  // leading digits gives 0.
  EXPECT_EQ(ParseColumns("120abc"), 120);
  EXPECT_EQ(ParseColumns("abc"), 0);
  EXPECT_EQ(ParseColumns(""), 0);
}

}  // namespace
}  // namespace quoll::term
