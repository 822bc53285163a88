/*
 * Table-driven tests of the box fitting, the 256-colour mapping, renderer selection by mode name,
 * the ASCII and half-block renderers, and both resize filters. Each table row is labelled with
 * SCOPED_TRACE, so a failure names its input. Pictures are built by solid, or by Rings from the
 * testing header. The Catmull-Rom filter is checked against stb_image_resize through PSNR, not
 * byte for byte.
 */
#include "render/render.h"

#include <gtest/gtest.h>
#include <stb_image_resize.h>

#include "render/pictures_testing.h"

namespace quoll::render {
namespace {

// Writes the same four RGBA bytes into every pixel of a Blank picture.
Image solid(int w, int h, std::array<std::uint8_t, 4> px) {
  Image img = Image::Blank(w, h);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) std::copy(px.begin(), px.end(), img.At(x, y));
  }
  return img;
}

// In the second row, 100 x 50 in 40 columns of 10 x 20 cells needs round(40 * 50 / 100 * 10 / 20)
// = 10 rows. That exceeds the limit of 5, so the columns are recomputed from 5 rows: round(20 * (5
// * 100 / 50) / 10) = 20. In the 1920 x 1080 row, 22.5 rows round to 23 when there is no limit.
TEST(Fit, BoxesInCells) {
  struct Row {
    int W, H, C, R, cw, ch;
    Box want;
  } rows[] = {
      {100, 50, 40, 0, 10, 20, {40, 10}},     // 400 x 200 pixels: 10 rows
      {100, 50, 40, 5, 10, 20, {20, 5}},      // capped at 5 rows, narrower to match
      {100, 100, 40, 0, 1, 2, {40, 20}},
      {0, 50, 40, 10, 10, 20, {40, 1}},       // no size
      {1000, 10, 40, 0, 1, 2, {40, 1}},       // 0.2 rows is raised to 1
      {1920, 1080, 80, 10, 10, 20, {36, 10}},  // 35.6 columns round up
      {1920, 1080, 80, 0, 10, 20, {80, 23}},
      {10, 1000, 40, 3, 1, 1, {1, 3}},        // a sliver keeps one column
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.W << "x" << r.H << " in " << r.C << "x" << r.R);
    EXPECT_EQ(Fit(r.W, r.H, r.C, r.R, r.cw, r.ch), r.want);
  }
}

// For {47, 114, 115}, the steps are 0, 1 and 2, giving cube 24 at distance 2970. That beats grey
// level 88 at distance 3086. For grey 128, the grey ramp matches exactly (distance 0), giving 232
// + 12 = 244.
TEST(Xterm256, NearestPaletteIndex) {
  struct Row {
    int r, g, b, want;
  } rows[] = {
      {0, 0, 0, 16},      {255, 255, 255, 231}, {128, 128, 128, 244}, {255, 0, 0, 196},
      {0, 0, 255, 21},    {95, 95, 95, 59},     {8, 8, 8, 232},       {238, 238, 238, 255},
      {0, 255, 0, 46},    {47, 114, 115, 24},  // each side of a cube step
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.r << "," << r.g << "," << r.b);
    EXPECT_EQ(Xterm256(r.r, r.g, r.b), r.want);
  }
  EXPECT_EQ(fg(true, 1, 20, 255), "\x1b[38;2;1;20;255m");
  EXPECT_EQ(bg(false, 255, 0, 0), "\x1b[48;5;196m");
}

// An unknown name and an empty name both fall back to half blocks. The Off renderer returns a
// default Frame: no lines, no blob and 0 rows.
TEST(New, ModeNames) {
  struct Row {
    const char* mode;
    const char* name;
    bool graphics;
  } rows[] = {{"off", "off", false},     {"kitty", "kitty", true}, {"sixel", "sixel", true},
              {"iterm", "iterm", true},  {"ascii", "ascii", false}, {"half", "half", false},
              {"blocks", "half", false}, {"", "half", false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.mode);
    auto renderer = New(r.mode, Options{true, 10, 20});
    EXPECT_EQ(renderer->Name(), r.name);
    EXPECT_EQ(renderer->Graphics(), r.graphics);
  }
  Frame f = New("off", {})->Render(solid(4, 4, {1, 2, 3, 255}), 10, 10);
  EXPECT_TRUE(f.Lines.empty());
  EXPECT_TRUE(f.Blob.empty());
  EXPECT_EQ(f.Rows, 0);
}

// Rows 0 means no height limit. A 1 x 1 picture with 1 x 2 cells needs round(0.5) = 1 row. Grey
// 128 has brightness 128, so its index is 0.5 + 128 / 255 * 67 = 34.1, which is 34, the 'u'.
TEST(ASCII, RampByBrightnessAndBlackForTransparent) {
  struct Row {
    std::array<std::uint8_t, 4> px;
    const char* want;
  } rows[] = {
      {{255, 255, 255, 255}, "\x1b[38;2;255;255;255m$\x1b[0m"},
      {{0, 0, 0, 255}, "\x1b[38;2;0;0;0m \x1b[0m"},
      {{128, 128, 128, 255}, "\x1b[38;2;128;128;128mu\x1b[0m"},  // index 34
      {{255, 255, 255, 0}, "\x1b[38;2;0;0;0m \x1b[0m"},          // transparent is black
  };
  for (const auto& r : rows) {
    // The label skips the escape and '[' bytes at the front of the expected text.
    SCOPED_TRACE(r.want + 2);
    Frame f = ASCII(Options{true, 0, 0}).Render(solid(1, 1, r.px), 1, 0);
    ASSERT_EQ(f.Lines.size(), 1u);
    EXPECT_EQ(f.Lines[0], r.want);
    EXPECT_EQ(f.Rows, 1);
    EXPECT_TRUE(f.Blob.empty());
  }
  // Every character gets its colour code, even when it repeats.
  Frame wide = ASCII(Options{false, 0, 0}).Render(solid(6, 3, {255, 0, 0, 255}), 6, 0);
  // A 6 x 3 picture in 6 columns of 1 x 2 cells needs round(1.5) = 2 rows. Red has brightness
  // 54.2, which gives index 14, the '~'.
  ASSERT_EQ(wide.Rows, 2);  // 6 columns, 3/6 x 6 / 2 rows
  EXPECT_EQ(wide.Lines[0], "\x1b[38;5;196m~\x1b[38;5;196m~\x1b[38;5;196m~\x1b[38;5;196m~"
                           "\x1b[38;5;196m~\x1b[38;5;196m~\x1b[0m");
}

TEST(Half, TwoPixelsACellWithRepeatedCodesLeftOut) {
  Frame one = Half(Options{true, 0, 0}).Render(solid(1, 1, {10, 20, 30, 255}), 1, 0);
  ASSERT_EQ(one.Lines.size(), 1u);
  EXPECT_EQ(one.Lines[0], "\x1b[38;2;10;20;30m\x1b[48;2;10;20;30m\u2580\x1b[0m");
  EXPECT_EQ(one.Rows, 1);

  // Red over blue in 256 colours: 196 on top, 21 below.
  Image redBlue = Image::Blank(3, 2);
  for (int x = 0; x < 3; x++) {
    *reinterpret_cast<std::array<std::uint8_t, 4>*>(redBlue.At(x, 0)) = {255, 0, 0, 255};
    *reinterpret_cast<std::array<std::uint8_t, 4>*>(redBlue.At(x, 1)) = {0, 0, 255, 255};
  }
  // A 3 x 2 picture in 3 columns needs exactly 2 pixel rows, so Resize returns it unchanged. All
  // three cells share the same pair of colours, so the codes are written once.
  Frame f = Half(Options{false, 0, 0}).Render(redBlue, 3, 0);
  ASSERT_EQ(f.Lines.size(), 1u);
  EXPECT_EQ(f.Lines[0], "\x1b[38;5;196m\x1b[48;5;21m\u2580\u2580\u2580\x1b[0m");
}

TEST(Half, OddPixelRowsTakeTheLastBottomHalfFromTheResizedPicture) {
  // Three pixel rows (red, green, blue) fit as three rows: two text rows,
  // the picture resized to four pixel rows.
  Image img = Image::Blank(2, 3);
  const std::array<std::uint8_t, 4> colours[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
  for (int y = 0; y < 3; y++) {
    for (int x = 0; x < 2; x++) std::copy(colours[y].begin(), colours[y].end(), img.At(x, y));
  }
  // For 2 x 3 in 2 columns, Fit gives 3 pixel rows. That makes (3 + 1) / 2 = 2 text rows, and the
  // picture is resized to 2 x 4 pixels.
  Frame f = Half(Options{true, 0, 0}).Render(img, 2, 0);
  ASSERT_EQ(f.Rows, 2);
  ASSERT_EQ(f.Lines.size(), 2u);
  EXPECT_EQ(f.Lines[0].rfind("\x1b[38;2;255;0;0m", 0), 0u) << "the top row stays red";
  EXPECT_NE(f.Lines[1].find("\x1b[48;2;0;0;255m"), std::string::npos) << "the bottom stays blue";
  // A row limit halves into text rows: 40 x 40 pixels into 5 rows is 10 x 10.
  Frame capped = Half(Options{true, 0, 0}).Render(solid(40, 40, {9, 9, 9, 255}), 40, 5);
  EXPECT_EQ(capped.Rows, 5);
}

TEST(Resize, BothFiltersKeepFlatColoursAndSides) {
  for (bool smooth : {false, true}) {
    SCOPED_TRACE(smooth ? "catmull-rom" : "bilinear");
    Image flat = Resize(solid(37, 23, {200, 100, 50, 255}), 11, 7, smooth);
    ASSERT_EQ(flat.Width, 11);
    ASSERT_EQ(flat.Height, 7);
    for (std::size_t i = 0; i < flat.Pixels.size(); i += 4) {
      ASSERT_EQ(flat.Pixels[i], 200);
      ASSERT_EQ(flat.Pixels[i + 1], 100);
      ASSERT_EQ(flat.Pixels[i + 2], 50);
      ASSERT_EQ(flat.Pixels[i + 3], 255);
    }
    // Left half red, right half blue: the sides stay where they were, and
    // rows are not swapped.
    Image halves = Image::Blank(100, 10);
    for (int y = 0; y < 10; y++) {
      for (int x = 0; x < 100; x++) {
        std::array<std::uint8_t, 4> px = x < 50 ? std::array<std::uint8_t, 4>{255, 0, 0, 255}
                                                : std::array<std::uint8_t, 4>{0, 0, 255, std::uint8_t(y < 5 ? 255 : 254)};
        std::copy(px.begin(), px.end(), halves.At(x, y));
      }
    }
    // For the bilinear filter, output row 0 samples source row (0.5 * 5 - 0.5) = 2 and row 1
    // samples row 7, both with weight 0. This is why alpha stays 255 and 254. Alpha is checked
    // only for that filter.
    Image small = Resize(halves, 10, 2, smooth);
    EXPECT_EQ(small.At(0, 0)[0], 255);
    EXPECT_EQ(small.At(9, 0)[2], 255);
    if (!smooth) {
      EXPECT_EQ(small.At(9, 0)[3], 255);
      EXPECT_EQ(small.At(9, 1)[3], 254);
    }
    EXPECT_TRUE(Resize(halves, 0, 5, smooth).Empty());
  }
}

TEST(Resize, CatmullRomAsStbScalesIt) {
  struct Row {
    int w, h, toW, toH;
  } rows[] = {{1920, 1080, 355, 200}, {1920, 1080, 48, 54}, {50, 30, 173, 97}, {300, 20, 290, 61}};
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.w << "x" << r.h << " to " << r.toW << "x" << r.toH);
    Image src = quoll::render::testing::Rings(r.w, r.h);
    Image want = Image::Blank(r.toW, r.toH);
    // stb is asked for 4 channels with alpha at index 3, clamped edges and linear colour, which is
    // the same work the smooth Resize is expected to match. The rows cover shrinking, growing, and
    // a picture that narrows while it grows taller.
    ASSERT_TRUE(stbir_resize_uint8_generic(src.Pixels.data(), r.w, r.h, 0, want.Pixels.data(), r.toW,
                                           r.toH, 0, 4, 3, 0, STBIR_EDGE_CLAMP,
                                           STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR, nullptr));
    EXPECT_GT(quoll::render::testing::PSNR(want, Resize(src, r.toW, r.toH, true)), 45);
  }
}

}  // namespace
}  // namespace quoll::render
