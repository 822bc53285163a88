#include "app/media.h"

#include "app/app_testing.h"
#include "media/cache.h"
#include "render/image.h"

namespace quoll::app {
namespace {

using testing::decode;
using testing::post;

struct PathCase {
  std::string what;
  std::string mode;
  int cellW;
  int width;
  std::string media;
  std::string want;
};

TEST(ImagePath, TheStoredSizeFollowsThePixelsShown) {
  const std::string all = R"("files":{"original":"/o","w640":"/m","w320":"/s","poster":"/p"})";
  const PathCase cases[] = {
      {"half blocks: 48 columns are 48 pixels", "half", 10, 48, R"({"kind":"image",)" + all + "}", "/s"},
      {"kitty: 48 columns of 10 pixels", "kitty", 10, 48, R"({"kind":"image",)" + all + "}", "/m"},
      {"kitty: exactly 320 pixels", "kitty", 10, 32, R"({"kind":"image",)" + all + "}", "/s"},
      {"kitty: 700 pixels", "kitty", 10, 70, R"({"kind":"image",)" + all + "}", "/o"},
      {"a video's poster past 640", "sixel", 10, 70, R"({"kind":"video",)" + all + "}", "/p"},
      {"an unknown cell width", "kitty", 0, 70, R"({"kind":"image",)" + all + "}", "/s"},
      {"an avatar at 4 columns", "iterm", 10, 4, R"({"kind":"image",)" + all + "}", "/s"},
      {"a size not stored", "kitty", 10, 48, R"({"kind":"image","files":{"original":"/o","w320":"/s"}})", "/s"},
      {"a video with its poster only", "half", 10, 48, R"({"kind":"video","files":{"original":"/v","poster":"/p"}})",
       "/p"},
  };
  testing::TestWorld world;
  testing::TempDir home;
  world.dir = home.path();
  auto a = App::New(world.Ctx());
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.what);
    a->session.Config.Media = c.mode;
    a->Caps.CellW = c.cellW;
    EXPECT_EQ(imagePath(*a, c.width, decode<api::Media>(c.media)), c.want);
  }
}

// A flat picture of one colour.
std::shared_ptr<const render::Image> flat(int w, int h, uint8_t r) {
  auto img = render::Image::Blank(w, h);
  for (size_t i = 0; i < img.Pixels.size(); i += 4) img.Pixels[i] = r, img.Pixels[i + 3] = 255;
  return std::make_shared<const render::Image>(std::move(img));
}

class MediaBlock : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    a->session.Config.Media = "half";
    a->session.Config.Color = "256";
    a->pictures->Put("/wide", flat(200, 100, 255));
    a->pictures->Put("/square", flat(90, 90, 0));
  }
  // The printed rows of a post's media block, and how many of them are
  // rows of a picture.
  std::vector<std::string> rows(const std::string& json, bool large = false) {
    Block b = mediaBlock(*a, post(json), large);
    EXPECT_EQ(static_cast<size_t>(b.Height()), b.Rows().size()) << "the block knows its height";
    std::vector<std::string> out;
    for (const std::string& r : b.Rows()) out.push_back(r.find("\u2580") != std::string::npos ? "picture" : testing::Plain(r));
    return out;
  }
};

std::vector<std::string> times(std::string s, size_t n) { return std::vector<std::string>(n, s); }
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(MediaBlock, PicturesCaptionsAndFailures) {
  // 200 x 100 in 48 columns is 24 rows of pixels: 12 rows; two thirds of 48
  // columns for each of three pictures.
  EXPECT_EQ(rows(R"({"id":5,"media":[{"kind":"image","alt":"a cat","files":{"w320":"/wide"}}]})"),
            times("picture", 12));
  EXPECT_EQ(rows(R"({"id":5,"media":[{"kind":"image","files":{"w320":"/square"}},
                     {"kind":"image","files":{"w320":"/wide"}},{"kind":"image","files":{"w320":"/wide"}}]})"),
            times("picture", 16) + std::vector<std::string>{""} + times("picture", 8) +
                std::vector<std::string>{""} + times("picture", 8));
  // A video shows its still and a caption with the play hint.
  EXPECT_EQ(rows(R"({"id":5,"media":[{"kind":"video","duration":61,"files":{"poster":"/p","w320":"/wide"}}]})"),
            times("picture", 12) + std::vector<std::string>{"         ▶  video 1:01 · /play 1"});
  // Large: the alt text under the picture; 70 x 20 cells on 80 x 24.
  EXPECT_EQ(rows(R"({"id":5,"media":[{"kind":"image","alt":"a\u001b[31mcat","files":{"w320":"/wide"}}]})", true),
            times("picture", 18) + std::vector<std::string>{"         alt : a␛[31mcat"});
  // An expired item is never fetched; one that fails to load says why, and
  // the block goes on.
  auto failed = rows(R"({"id":5,"media":[{"kind":"image","expired":true,"files":{"w320":"/gone"}},
                        {"kind":"image","files":{"w320":"/missing"}},{"kind":"image","files":{"w320":"/square"}}]})");
  ASSERT_EQ(failed.size(), 1 + 1 + 1 + 1 + 16u);
  EXPECT_EQ(failed[0], "         ⧗  image expired (72 h on free accounts)");
  EXPECT_EQ(failed[2], "         ▣  image · cannot download the media (connection refused)");
  EXPECT_FALSE(a->pictures->Get("/gone"));
}

// A terminal that reported no cell size draws with cells of 10 x 20 pixels:
// a square in 10 columns takes 5 rows.
TEST_F(MediaBlock, UnknownCellSizeCountsAsTenByTwenty) {
  a->session.Config.Media = "sixel";
  a->Caps.CellW = 0;
  a->Caps.CellH = 0;
  Block b = imageBlock(*a, *flat(90, 90, 255), 10, 0, 9);
  ASSERT_EQ(b.Chunks().size(), 1u);
  EXPECT_EQ(b.Height(), 5);
  EXPECT_EQ(b.Chunks()[0].Bytes.rfind("         \x1bP", 0), 0u);
  EXPECT_NE(b.Chunks()[0].Bytes.find("\"1;1;100;100"), std::string::npos) << "100 x 100 pixels";
}

}  // namespace
}  // namespace quoll::app
