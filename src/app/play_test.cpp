// The size and strip choices of /play, and the file names of /download.
#include "app/play.h"

#include <gtest/gtest.h>

#include "api/records.h"
#include "app/gifs.h"

namespace quoll::app {
namespace {

TEST(Play, WidthFollowsTheTerminalAndTheSetting) {
  struct {
    int cols;
    int64_t setting;
    int width;
  } cases[] = {
      {100, 0, 90},    // no setting: the terminal less the margin
      {100, 40, 60},   // 3 x setting / 2
      {100, 80, 90},   // 3 x 80 / 2 = 120 is more than the room: held to 90
      {100, 90, 90},   // not below the room: the room
      {100, 500, 90},  // a setting wider than the terminal
      {300, 0, 160},   // never more than 160
      {300, 150, 160},
      {12, 0, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(playWidth(c.cols, c.setting), c.width) << c.cols << " " << c.setting;
}

TEST(Play, HDStripOnlyWhenItExistsAndTheFramesWouldBeEnlarged) {
  api::Media m;
  m.HD = true;
  m.FrameWidth = 320;
  m.Files.FramesHD = "/media/1/frames_hd.jpg";
  struct {
    const char* what;
    bool hd;
    const char* strip;
    bool graphics;
    int width, cellW;
    bool use;
  } cases[] = {
      {"enlarged by more than a quarter", true, "x", true, 90, 10, true},
      {"400 < 410", true, "x", true, 41, 10, true},
      {"exactly a quarter", true, "x", true, 40, 10, false},
      {"character cells", true, "x", false, 90, 10, false},
      {"no HD flag", false, "x", true, 90, 10, false},
      {"no HD strip", true, "", true, 90, 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    api::Media v = m;
    v.HD = c.hd;
    v.Files.FramesHD = c.strip;
    EXPECT_EQ(useHD(v, c.graphics, c.width, c.cellW), c.use);
  }
}

TEST(Download, NamesFromTheServerAreMadeSafe) {
  struct {
    const char* in;
    const char* out;  // nullptr: refused
  } cases[] = {
      {"klipy-4100001.gif", "klipy-4100001.gif"},
      {"klipy-../../etc/passwd.gif", "klipy-____etc_passwd.gif"},
      {"quoll-3.jpg", "quoll-3.jpg"},
      {"a\\b", "a_b"},
      {"bell\a\x1b[31m.gif", "bell__[31m.gif"},
      {"c:evil", "c_evil"},
      {"..", "_"},
      {"", nullptr},
      {".", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = safeName(c.in);
    if (!c.out) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text.rfind("the server gave a file name that cannot be used", 0), 0u);
      continue;
    }
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(*r, c.out);
    EXPECT_EQ(r->find('/'), std::string::npos);
    EXPECT_EQ(r->find(".."), std::string::npos);
  }
}

}  // namespace
}  // namespace quoll::app
