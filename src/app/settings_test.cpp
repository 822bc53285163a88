/*
 * Tests /set and the test picture it draws. The first test checks pixels of the colour wheel and
 * the hsv conversion directly. The rest use the SetTest fixture: each line runs through set(),
 * which clears the captured output and returns the error text. Each test then inspects the stored
 * config, the App's style and caps, config.json on disk, and the printed text. Cases in one test
 * run in order on the same App, so later checks depend on earlier lines. For example, the final
 * width of 400 comes from the last accepted width case, and the sixel caption shows the 9x18 cell
 * set earlier.
 */
#include "app/settings.h"

#include <fstream>
#include <sstream>

#include "api/client.h"
#include "app/app_testing.h"
#include "version/version.h"

namespace quoll::app {
namespace {

using testing::Plain;

// (0, 0) lies outside the wheel and shows the grey ground, and the centre is white because
// saturation is zero there. The edge midpoints follow the hue around the wheel: red at the left,
// green-yellow at the top, near cyan at the right and near violet at the bottom.
TEST(TestPattern, ColourWheelPixels) {
  render::Image img = testPattern();
  ASSERT_EQ(img.Width, 96);
  ASSERT_EQ(img.Height, 96);
  struct Px {
    int x, y, r, g, b;
  } cases[] = {
      {48, 48, 255, 255, 255}, {0, 0, 17, 17, 17},   {0, 48, 255, 0, 0},
      {95, 48, 5, 255, 255},   {48, 0, 127, 255, 0}, {48, 95, 130, 5, 255},
  };
  for (const Px& c : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << c.x << ", " << c.y << ")");
    const uint8_t* p = img.At(c.x, c.y);
    EXPECT_EQ(p[0], c.r);
    EXPECT_EQ(p[1], c.g);
    EXPECT_EQ(p[2], c.b);
    // Every checked pixel is fully opaque, inside the wheel or on the ground.
    EXPECT_EQ(p[3], 255);
  }
  // The six sectors of the hue, and a hue of 1 that wraps to red.
  EXPECT_EQ(hsv(0, 1, 1), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(hsv(1.0 / 3, 1, 1), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(hsv(2.0 / 3, 1, 1), (std::array<int, 3>{0, 0, 255}));
  // Worked example: hue 0.75 times 6 is 4.5, so it is halfway through the fifth sector. Red is 1 −
  // 0.5 × 0.5 = 0.75, and 0.75 × 255 gives 191. Green is 1 − 0.5 = 0.5, and 0.5 × 255 gives 127,
  // with fractions dropped. Blue is the full value, 255.
  EXPECT_EQ(hsv(0.75, 0.5, 1), (std::array<int, 3>{191, 127, 255}));
  EXPECT_EQ(hsv(1, 1, 1), (std::array<int, 3>{255, 0, 0}));
}

// A fixture whose lines run on a real App with captured output and a private config directory.
class SetTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // Half mode draws the picture with characters, so drewPicture and the row count can find it in
    // the captured text.
    a->session.Config.Media = "half";
  }
  // Runs the line; the error's text, or "" when it passed.
  std::string set(const std::string& line) {
    // Clearing first means drewPicture and every search look only at what this one line printed.
    out.clear();
    Status err = a->Run(line);
    return err ? err->text : "";
  }
  // The half-block character only appears when the test picture was drawn in half mode.
  bool drewPicture() const { return out.find("\u2580") != std::string::npos; }
  // The whole file as one string, so comparing it before and after a line shows whether that line
  // wrote anything.
  std::string saved() const {
    std::ifstream f(dir / "config.json");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
};

// The error texts also show the aliases: sound reports as audio, pager as scroll, colors as color
// and images as media.
TEST_F(SetTest, ValuesAreCheckedStoredAndSaved) {
  struct Case {
    std::string line;
    std::string error;  // empty: accepted
  } cases[] = {
      {"set theme", "theme : pink, green, violet or yellow"},
      {"set theme blue", "theme : pink, green, violet or yellow"},
      {"set media blocks", "media : auto, kitty, iterm, sixel, half, ascii or off"},
      {"set sound loud", "audio : on or off"},
      {"set icons emoji", "icons : unicode, or nerd with a Nerd Font (https://www.nerdfonts.com)"},
      {"set pager never", "scroll : page (stop at each full screen) or auto (print everything)"},
      {"set width 7", "width : a number of columns (8 to 400), or auto"},
      {"set width 401", "width : a number of columns (8 to 400), or auto"},
      {"set width -8", "width : a number of columns (8 to 400), or auto"},
      {"set colors 16", "color : auto, truecolor or 256"},
      {"set cell 1x20", "cell : the pixels of a cell, like 10x20, or auto"},
      {"set cell 10x", "cell : the pixels of a cell, like 10x20, or auto"},
      {"set cell 10000x20000", "cell : the pixels of a cell, like 10x20, or auto"},
      {"set server ftp://example.org", "server : an address like " + std::string(version::DefaultServer())},
      {"set foo bar", "unknown setting \"foo\" : /set lists them"},
      {"set width 8", ""},
      {"set width 400", ""},
      {"set images ASCII", ""},
      {"set cell 10x20", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string before = saved();
    EXPECT_EQ(set(c.line), c.error);
    // A rejected line must leave config.json byte for byte as it was.
    if (!c.error.empty()) EXPECT_EQ(saved(), before) << "nothing saved";
  }
  const config::Config& cf = a->session.Config;
  // The stored values come from the accepted cases. Width is 400 from the last width case, and
  // "images ASCII" stored media lowercased. The cell "10x20" also updated the caps at once.
  EXPECT_EQ(cf.Width, 400);
  EXPECT_EQ(cf.Media, "ascii");
  EXPECT_EQ(cf.Cell, "10x20");
  EXPECT_EQ(a->Caps.CellW, 10);
  EXPECT_NE(saved().find("\"media\": \"ascii\""), std::string::npos) << saved();

  // Zero is how width auto is stored, and cell auto is stored as an empty string.
  EXPECT_EQ(set("set width 0"), "");
  EXPECT_EQ(cf.Width, 0);
  EXPECT_EQ(set("set cell auto"), "");
  EXPECT_EQ(cf.Cell, "");
  EXPECT_EQ(set("set pager auto"), "");
  EXPECT_EQ(cf.Scroll, "auto");
  EXPECT_EQ(set("set icons nerd"), "");
  // Choosing nerd icons switches the live style as well as the config.
  EXPECT_TRUE(a->S.Nerd);
}

// The picture follows a change of media, theme, icons, width or cell by
// their own names; not an alias, not pictures off.
TEST_F(SetTest, TheTestPictureAfterAChangeThatShowsInIt) {
  // The setting name matches in any case. The value is stored lowercased in both config and style,
  // but the echo shows it as typed.
  EXPECT_EQ(set("set THEME Green"), "");
  EXPECT_EQ(a->session.Config.Theme, "green");
  EXPECT_EQ(a->S.Theme, "green");
  EXPECT_NE(out.find("theme = Green"), std::string::npos) << out;
  EXPECT_TRUE(drewPicture());
  EXPECT_NE(Plain(out).find("   half · 48 columns\n"), std::string::npos) << Plain(out);

  // accent is an alias of theme: the theme changes, but no picture is drawn.
  EXPECT_EQ(set("set accent violet"), "");
  EXPECT_EQ(a->session.Config.Theme, "violet");
  EXPECT_FALSE(drewPicture());

  // 96 x 96 in 48 columns: 48 rows of pixels, 24 rows of half blocks.
  columns = 200;
  rows = 60;
  EXPECT_EQ(set("set media half"), "");
  size_t picture = 0;
  // Counts the picture's rows: lines that start with nine spaces, then an escape sequence, and
  // contain the half block.
  for (const std::string& l : lines()) picture += l.rfind("         \x1b[", 0) == 0 && l.find("\u2580") != std::string::npos;
  EXPECT_EQ(picture, 24u);

  EXPECT_EQ(set("set cell 9x18"), "");
  // In half mode the cell size is accepted, but a note says it has no effect on character drawing.
  EXPECT_NE(out.find("The cell size only changes the Sixel, Kitty and iTerm2 images : the current mode (half) draws "
                     "with characters"),
            std::string::npos);

  EXPECT_EQ(set("set media off"), "");
  EXPECT_FALSE(drewPicture());
  EXPECT_EQ(set("set width 30"), "");
  // With media off, even a width change, which normally redraws, draws nothing.
  EXPECT_FALSE(drewPicture()) << "pictures are off";

  // Set directly rather than through /set, so nothing is drawn here. The next width change draws
  // in sixel, and its caption includes the cell set earlier.
  a->session.Config.Media = "sixel";
  EXPECT_EQ(set("set width 20"), "");
  EXPECT_NE(out.find("\x1bP"), std::string::npos) << "drawn in sixel";
  EXPECT_NE(Plain(out).find("sixel · 20 columns · cell 9x18 px"), std::string::npos) << Plain(out);
}

TEST_F(SetTest, ServerChangesLogOutOnlyForAnotherServer) {
  config::Config& c = a->session.Config;
  c.Server = "https://one.example";
  c.Token = "t";
  c.Username = "alice";
  c.UserID = 7;
  // Scheme and host compare lowercased and the trailing slash is dropped, so this counts as the
  // same server.
  EXPECT_EQ(set("set server HTTPS://ONE.example/"), "");
  EXPECT_EQ(c.Server, "https://one.example");
  EXPECT_EQ(c.Token, "t") << "the same server keeps the session";
  EXPECT_EQ(out.find("New server"), std::string::npos);

  // Repeated trailing slashes are stripped too. A different server clears the token, name and id,
  // and prints the login notice.
  EXPECT_EQ(set("set server http://127.0.0.1:1//"), "");
  EXPECT_EQ(c.Server, "http://127.0.0.1:1");
  EXPECT_EQ(c.Token, "");
  EXPECT_EQ(c.Username, "");
  EXPECT_EQ(c.UserID, 0);
  EXPECT_NE(Plain(out).find("!  New server : log in there with /login"), std::string::npos) << out;
  // The URL is built on the new base, which shows the API client was replaced, not only the config
  // string.
  EXPECT_EQ(a->session.API->URL("x"), "http://127.0.0.1:1/x") << "a new client";
}

TEST_F(SetTest, ListsTheNineSettings) {
  // Auto media is listed with the mode it resolves to, width 0 as auto, and a blank scroll as
  // page. Auto cell shows the caps' size in brackets.
  a->session.Config.Media = "auto";
  a->session.Config.Width = 0;
  a->session.Config.Scroll = " ";
  EXPECT_EQ(set("set"), "");
  std::vector<std::string> got = plainLines();
  std::vector<std::string> want = {
      "",
      "   ▍ Settings",
      "",
      "",
      "   media     auto (off)   auto, kitty, iterm, sixel, half, ascii, off",
      "   audio     on   on, off",
      "   width     auto   columns of the images, or auto",
      "   color     auto   auto, truecolor, 256",
      "   cell      auto (10x20)   pixels of a cell for sixel, like 10x20",
      "   theme     pink   pink, green, violet, yellow",
      "   icons     unicode   unicode, nerd (needs a Nerd Font)",
      "   scroll    page   page (stop at each full screen), auto (print everything)",
      "   server    http://127.0.0.1:1",
      "",
      "   /set theme green · /set media half · /set icons nerd",
  };
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace quoll::app
