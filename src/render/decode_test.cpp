// Pictures from the network are untrusted: sizes beyond the limits are
// refused before any pixel memory is taken, damaged files give the decoder's
// complaint. (Decoding itself is compared with ImageMagick in the server's
// image tests.)
#include <gtest/gtest.h>

#include "render/image.h"
#include "render/pictures_testing.h"

namespace quoll::render {
namespace {

// A GIF whose screen and only frame claim w x h pixels, with no pixel data.
std::string gifHeader(int w, int h) {
  auto le16 = [](int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
  std::string g = "GIF89a" + le16(w) + le16(h);
  g += std::string("\x80\x00\x00", 3);                 // a global table of 2 colours
  g += std::string("\x00\x00\x00\xff\xff\xff", 6);
  g += "\x2c" + le16(0) + le16(0) + le16(w) + le16(h);  // the frame
  g += std::string("\x00\x02", 2);
  return g;
}

TEST(Decode, RefusesHugeAndDamagedPictures) {
  std::string png = *EncodePNG(testing::Rings(40, 30));
  std::string jpg = *EncodeJPEG(testing::Rings(40, 30), 90);
  struct Row {
    const char* name;
    std::string bytes;
    const char* want;
  } rows[] = {
      {"wider than 16384", gifHeader(16385, 2), "the image is too large : 16385x2 is more than 16384 pixels on a side"},
      {"over 40 megapixels", gifHeader(8000, 8000), "the image is too large : 8000x8000 is more than 40 megapixels"},
      {"png cut short", png.substr(0, png.size() / 2), "the png image is damaged"},
      {"jpeg cut short", jpg.substr(0, 40), "the jpeg image is damaged"},
      {"gif without frames", gifHeader(10, 10).substr(0, 19), "the gif image is damaged"},
      {"not a picture", "<html>not found</html>", "not a picture : png, jpeg and gif can be shown"},
      {"nothing", "", "not a picture"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto img = Decode(r.bytes);
    ASSERT_FALSE(img.ok());
    EXPECT_EQ(img.error().text.rfind(r.want, 0), 0u) << img.error().text;
  }
  auto ok = Decode(png);
  ASSERT_TRUE(ok.ok()) << ok.error().text;
  EXPECT_EQ(ok->Pixels, testing::Rings(40, 30).Pixels);
  auto photo = Decode(jpg);
  ASSERT_TRUE(photo.ok()) << photo.error().text;
  EXPECT_GT(testing::PSNR(testing::Rings(40, 30), *photo), 20);  // fine rings, small, 4:2:0
}

TEST(Decode, HeadersTellTheSizeAndJPEGsDecodeSmallerOnRequest) {
  Image src = testing::Rings(800, 450);
  std::string jpg = *EncodeJPEG(src, 90);
  struct Row {
    const char* name;
    std::string bytes;
    int w, h;
  } rows[] = {{"png", *EncodePNG(testing::Rings(33, 17)), 33, 17},
              {"jpeg", jpg, 800, 450},
              {"gif", gifHeader(300, 20), 300, 20}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto size = Measure(r.bytes);
    ASSERT_TRUE(size.ok()) << size.error().text;
    EXPECT_EQ(size->Width, r.w);
    EXPECT_EQ(size->Height, r.h);
  }
  EXPECT_FALSE(Measure("GIF8").ok());

  // The least size is met at the smallest scale in eighths: 48 x 54 needs
  // 1/8 of 450 rows = 57; 120 x 80 needs 1/4 (200 x 113).
  struct Scale {
    int minW, minH, w, h;
  } scales[] = {{48, 54, 100, 57}, {120, 80, 200, 113}, {0, 0, 800, 450}, {801, 0, 800, 450}};
  for (const auto& r : scales) {
    SCOPED_TRACE(::testing::Message() << r.minW << "x" << r.minH);
    auto img = DecodeJPEG(jpg, r.minW, r.minH);
    ASSERT_TRUE(img.ok()) << img.error().text;
    EXPECT_EQ(img->Width, r.w);
    EXPECT_EQ(img->Height, r.h);
  }
}

}  // namespace
}  // namespace quoll::render
