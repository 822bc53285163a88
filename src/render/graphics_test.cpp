// The graphics renderers, checked by decoding what they write with decoders
// of other projects: ImageMagick for the PNG of kitty, the JPEG of iTerm2 and
// Sixel, and libsixel for Sixel too.
#include <gtest/gtest.h>
#include <sixel.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "render/internal.h"
#include "render/pictures_testing.h"
#include "render/render.h"

namespace quoll::render {
namespace {

using testing::PSNR;
using testing::Rings;

std::string unbase64(std::string_view s) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (char c : s) {
    int v = value(c);
    if (v < 0) break;
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

// A Sixel sequence decoded by libsixel: the picture, and which pixels were
// left unpainted (libsixel leaves them at index 255, which our palette of at
// most 255 entries never uses).
struct Decoded {
  Image image;
  std::vector<bool> unpainted;
};
Decoded sixelDecode(const std::string& blob) {
  Decoded d;
  unsigned char* pixels = nullptr;
  unsigned char* palette = nullptr;
  int w = 0, h = 0, ncolors = 0;
  std::string copy = blob;
  SIXELSTATUS s = sixel_decode_raw(reinterpret_cast<unsigned char*>(copy.data()),
                                   static_cast<int>(copy.size()), &pixels, &w, &h, &palette,
                                   &ncolors, nullptr);
  if (SIXEL_FAILED(s)) return d;
  d.image = Image::Blank(w, h);
  d.unpainted.resize(static_cast<std::size_t>(w) * h);
  for (std::size_t i = 0; i < d.unpainted.size(); i++) {
    int c = pixels[i];
    d.unpainted[i] = c == 255;
    for (int k = 0; k < 3; k++) d.image.Pixels[i * 4 + k] = palette[c * 3 + k];
    d.image.Pixels[i * 4 + 3] = 255;
  }
  std::free(pixels);
  std::free(palette);
  return d;
}

// Picture bytes ("png", "jpeg" or "sixel") decoded by ImageMagick, as RGBA
// (opaque when ImageMagick sees no alpha).
Image magickDecode(const std::string& bytes, const std::string& format) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("quoll-decode-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  { std::ofstream(dir / "in", std::ios::binary) << bytes; }
  // Through PNG: ImageMagick 6 writes the colours of a Sixel picture wrongly
  // straight to PAM.
  std::string cmd = "convert " + format + ":" + (dir / "in").string() + " png:" +
                    (dir / "mid.png").string() + " 2>/dev/null && convert " +
                    (dir / "mid.png").string() + " -depth 8 pam:" + (dir / "out.pam").string() +
                    " 2>/dev/null";
  Image img;
  if (std::system(cmd.c_str()) == 0) {
    std::ifstream in(dir / "out.pam", std::ios::binary);
    std::string line;
    int w = 0, h = 0, depth = 0;
    while (std::getline(in, line) && line != "ENDHDR") {
      std::istringstream fields(line);
      std::string key;
      fields >> key;
      if (key == "WIDTH") fields >> w;
      if (key == "HEIGHT") fields >> h;
      if (key == "DEPTH") fields >> depth;
    }
    if (depth == 3 || depth == 4) {
      std::string raw(static_cast<std::size_t>(w) * h * depth, '\0');
      in.read(raw.data(), static_cast<std::streamsize>(raw.size()));
      img = Image::Blank(w, h);
      for (std::size_t i = 0, n = static_cast<std::size_t>(w) * h; i < n; i++) {
        for (int k = 0; k < 4; k++) {
          img.Pixels[i * 4 + k] = k < depth ? static_cast<std::uint8_t>(raw[i * depth + k]) : 255;
        }
      }
    }
  }
  fs::remove_all(dir);
  return img;
}

// The chunks of a kitty blob: control data and payload of each.
struct Chunk {
  std::string control, payload;
};
std::vector<Chunk> kittyChunks(const std::string& blob) {
  std::vector<Chunk> out;
  std::size_t pos = 0;
  while (pos < blob.size()) {
    EXPECT_EQ(blob.compare(pos, 3, "\x1b_G"), 0);
    std::size_t semi = blob.find(';', pos);
    std::size_t end = blob.find("\x1b\\", semi);
    if (semi == std::string::npos || end == std::string::npos) {
      ADD_FAILURE() << "unterminated chunk";
      break;
    }
    out.push_back({blob.substr(pos + 3, semi - pos - 3), blob.substr(semi + 1, end - semi - 1)});
    pos = end + 2;
  }
  return out;
}

TEST(Kitty, ChunksOf4096Characters) {
  std::string b64(5000, 'A');
  std::string got = KittyChunks("a=T,f=100,q=2,c=8,r=4", b64);
  EXPECT_EQ(got, "\x1b_Ga=T,f=100,q=2,c=8,r=4,m=1;" + std::string(4096, 'A') + "\x1b\\" +
                     "\x1b_Gm=0;" + std::string(904, 'A') + "\x1b\\");
  EXPECT_EQ(KittyChunks("a=T", "QUJD"), "\x1b_Ga=T,m=0;QUJD\x1b\\");
}

TEST(Kitty, SmallPicturesGoAsTheyAreLargeOnesAreScaled) {
  const Options cells{true, 10, 20};
  // 100 x 50 into 80 columns: 800 pixels is wider than the picture, so it is
  // sent whole and the terminal enlarges it. PNG is lossless: equal pixels.
  Image small = Rings(100, 50, true);
  Frame f = Kitty(cells).Render(small, 80, 0);
  EXPECT_EQ(f.Rows, 20);
  EXPECT_TRUE(f.Lines.empty());
  auto chunks = kittyChunks(f.Blob);
  ASSERT_FALSE(chunks.empty());
  EXPECT_EQ(chunks[0].control, "a=T,f=100,q=2,c=80,r=20,m=" + std::string(chunks.size() > 1 ? "1" : "0"));
  std::string b64;
  for (std::size_t i = 0; i < chunks.size(); i++) {
    if (i + 1 < chunks.size()) EXPECT_EQ(chunks[i].payload.size(), 4096u);
    if (i > 0) EXPECT_EQ(chunks[i].control, i + 1 < chunks.size() ? "m=1" : "m=0");
    b64 += chunks[i].payload;
  }
  Image got = magickDecode(unbase64(b64), "png");
  ASSERT_EQ(got.Width, 100);
  ASSERT_EQ(got.Height, 50);
  EXPECT_EQ(got.Pixels, small.Pixels) << "colour and transparency survive";

  // 2000 x 1000 into 40 columns is scaled to 400 x 200 first.
  Image large = Rings(2000, 1000);
  f = Kitty(cells).Render(large, 40, 0);
  EXPECT_EQ(f.Rows, 10);
  b64.clear();
  for (const auto& c : kittyChunks(f.Blob)) b64 += c.payload;
  got = magickDecode(unbase64(b64), "png");
  ASSERT_EQ(got.Width, 400);
  ASSERT_EQ(got.Height, 200);
  EXPECT_GT(PSNR(Rings(400, 200), got), 30);
}

TEST(Kitty, VideoFramesNameTheirImageAndKeepTheCursor) {
  Kitty k(Options{true, 10, 20});
  k.ID = 3;
  k.Placement = 1;
  Frame f = k.Render(Rings(64, 32), 8, 0);
  auto chunks = kittyChunks(f.Blob);
  ASSERT_FALSE(chunks.empty());
  EXPECT_EQ(chunks[0].control.rfind("a=T,f=100,q=2,c=8,r=2,i=3,p=1,C=1,m=", 0), 0u);
}

TEST(ITerm, SequenceCarriesSizeCellsAndBytes) {
  std::string bytes(1000, '\0');
  for (std::size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<char>(i * 7);
  std::string seq = ITermSequence(bytes, 40, 20);
  const std::string head = "\x1b]1337;File=inline=1;size=1000;width=40;height=20;preserveAspectRatio=1:";
  ASSERT_EQ(seq.compare(0, head.size(), head), 0);
  ASSERT_EQ(seq.back(), '\a');
  EXPECT_EQ(unbase64(seq.substr(head.size(), seq.size() - head.size() - 1)), bytes);
  EXPECT_EQ(seq.size() - head.size() - 1, 1336u) << "padded base64";
}

TEST(ITerm, JPEGAtItsOwnSizeInTheFittedBox) {
  Image src = Rings(320, 180);
  Frame f = ITerm(Options{true, 10, 20}).Render(src, 40, 0);
  EXPECT_EQ(f.Rows, 11);  // 40 x 180/320 x 10/20 = 11.25
  const std::string head = "\x1b]1337;File=inline=1;size=";
  ASSERT_EQ(f.Blob.compare(0, head.size(), head), 0);
  EXPECT_NE(f.Blob.find(";width=40;height=11;"), std::string::npos);
  std::size_t colon = f.Blob.find(':');
  Image got = magickDecode(unbase64(f.Blob.substr(colon + 1, f.Blob.size() - colon - 2)), "jpeg");
  ASSERT_EQ(got.Width, 320);
  ASSERT_EQ(got.Height, 180);
  EXPECT_GT(PSNR(src, got), 30);
}

TEST(Sixel, SizesFromCellsAndRows) {
  struct Row {
    int rows, w, h, termRows;
  } table[] = {{0, 800, 450, 23}, {10, 355, 200, 10}};
  Image src = Rings(1920, 1080);
  for (const auto& r : table) {
    SCOPED_TRACE(r.rows);
    Frame f = Sixel(Options{true, 10, 20}).Render(src, 80, r.rows);
    EXPECT_EQ(f.Rows, r.termRows);
    EXPECT_NE(f.Blob.find("\"1;1;" + std::to_string(r.w) + ";" + std::to_string(r.h) + "#"),
              std::string::npos);
    Decoded d = sixelDecode(f.Blob);
    EXPECT_EQ(d.image.Width, r.w);
    EXPECT_EQ(d.image.Height, r.h);
  }
}

TEST(Sixel, DecodersSeeThePicture) {
  // 800 x 450 in 80 columns of 10 pixels is drawn at its own size. The
  // dark lines make a picture moved by one row compare badly; dithering
  // noise keeps any match of 255 colours well short of perfect.
  Image src = Rings(800, 450, false, true);
  Frame f = Sixel(Options{true, 10, 20}).Render(src, 80, 0);
  ASSERT_EQ(f.Blob.rfind("\x1bP0;0;8q", 0), 0u) << "opaque pictures paint every pixel";
  ASSERT_EQ(f.Blob.substr(f.Blob.size() - 2), "\x1b\\");
  Image moved = src;
  std::copy(src.Pixels.begin(), src.Pixels.end() - src.Width * 4, moved.Pixels.begin() + src.Width * 4);
  Image swapped = src;
  for (std::size_t i = 0; i < swapped.Pixels.size(); i += 4) std::swap(swapped.Pixels[i], swapped.Pixels[i + 2]);
  for (const char* decoder : {"libsixel", "ImageMagick"}) {
    SCOPED_TRACE(decoder);
    Image got = decoder[0] == 'l' ? sixelDecode(f.Blob).image : magickDecode(f.Blob, "sixel");
    double psnr = PSNR(src, got);
    EXPECT_GT(psnr, 24);
    EXPECT_GT(psnr, PSNR(moved, got) + 6) << "rows in place";
    EXPECT_GT(psnr, PSNR(swapped, got) + 6) << "channels in place";
  }
  // A picture with few colours keeps them exactly (up to the percent steps of
  // the colour registers).
  Image flags = Image::Blank(60, 40);
  for (int y = 0; y < 40; y++) {
    for (int x = 0; x < 60; x++) {
      std::uint8_t* p = flags.At(x, y);
      p[0] = x < 20 ? 255 : 0;
      p[1] = x >= 20 && x < 40 ? 255 : 0;
      p[2] = y >= 20 ? 255 : 0;
      p[3] = 255;
    }
  }
  Decoded exact = sixelDecode(EncodeSixel(flags));
  EXPECT_EQ(PSNR(flags, exact.image), std::numeric_limits<double>::infinity());
}

// The colour registers a Sixel sequence defines ("#n;2;r;g;b"), and the
// highest number among them.
std::pair<int, int> registers(const std::string& blob) {
  int count = 0, highest = -1;
  for (std::size_t at = blob.find('#'); at != std::string::npos; at = blob.find('#', at + 1)) {
    std::size_t end = blob.find_first_not_of("0123456789", at + 1);
    if (end == std::string::npos || blob.compare(end, 3, ";2;") != 0) continue;
    count++;
    highest = std::max(highest, std::atoi(blob.c_str() + at + 1));
  }
  return {count, highest};
}

TEST(Sixel, ManyColoursKeepTheirPlaces) {
  // 300 flat patches of 8 x 8 pixels in colours 36 levels apart, out to the
  // corners of the cube: more colours than registers, so the palette is cut
  // and the pixels dithered. 300 colours in 255 boxes leave at least 210 of
  // them a register of their own, and a patch in such a colour has to come
  // back in it: no error for the dithering to spread.
  constexpr int kPatches = 300, kSide = 8, kCols = 20;
  Image src = Image::Blank(kCols * kSide, kPatches / kCols * kSide);
  for (int n = 0; n < kPatches; n++) {
    const int c = n * 173 % 512;  // distinct places in an 8 x 8 x 8 grid
    for (int y = 0; y < kSide; y++) {
      for (int x = 0; x < kSide; x++) {
        std::uint8_t* p = src.At(n % kCols * kSide + x, n / kCols * kSide + y);
        for (int k = 0; k < 3; k++) p[k] = static_cast<std::uint8_t>((c >> (3 * k)) % 8 * 255 / 7);
        p[3] = 255;
      }
    }
  }
  std::string blob = EncodeSixel(src);
  EXPECT_EQ(registers(blob), std::make_pair(255, 254));
  Image got = sixelDecode(blob).image;
  ASSERT_EQ(got.Width, src.Width);
  ASSERT_EQ(got.Height, src.Height);
  int kept = 0;
  for (int n = 0; n < kPatches; n++) {
    int worst = 0;
    // The middle of the patch: its edges take error from the neighbours.
    for (int y = 2; y < kSide - 2; y++) {
      for (int x = 2; x < kSide - 2; x++) {
        const int X = n % kCols * kSide + x, Y = n / kCols * kSide + y;
        for (int k = 0; k < 3; k++) worst = std::max(worst, std::abs(got.At(X, Y)[k] - src.At(X, Y)[k]));
      }
    }
    // Up to the percent steps of the colour registers.
    if (worst <= 2) kept++;
  }
  EXPECT_GE(kept, 210);

  // Noise fills every cell of the histogram: still 255 registers at most,
  // and the picture still recognisable.
  Image noise = Image::Blank(200, 150);
  std::mt19937 rng(7);
  for (std::size_t i = 0; i < noise.Pixels.size(); i++) {
    noise.Pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(rng());
  }
  blob = EncodeSixel(noise);
  EXPECT_LE(registers(blob).first, 255);
  EXPECT_LE(registers(blob).second, 254);
  EXPECT_GT(PSNR(noise, sixelDecode(blob).image), 22);
}

TEST(Sixel, PaletteSearchFindsTheNearest) {
  // Against a search of every colour for the centre of each histogram cell,
  // with palettes spread over the whole cube, crowded into a corner of it,
  // tiny, and with a colour twice.
  struct Row {
    const char* name;
    std::size_t colours;
    int lo, spread;
    bool twice;
  } table[] = {{"spread", 255, 0, 1021, false},
               {"crowded", 255, 600, 60, false},
               {"one", 1, 0, 1021, false},
               {"repeated", 120, 300, 200, true}};
  std::mt19937 rng(11);
  for (const Row& r : table) {
    SCOPED_TRACE(r.name);
    std::vector<std::array<int, 3>> colours;
    for (std::size_t i = 0; i < r.colours; i++) {
      std::array<int, 3> c;
      for (int& v : c) v = r.lo + static_cast<int>(rng() % static_cast<unsigned>(r.spread));
      colours.push_back(c);
    }
    if (r.twice) colours.push_back(colours[colours.size() / 2]);
    std::vector<std::uint8_t> found = detail::nearestOfCells(colours);
    ASSERT_EQ(found.size(), 32768u);
    int wrong = 0;
    for (std::size_t cell = 0; cell < found.size(); cell += 3) {
      const int centre[3] = {static_cast<int>(cell >> 10) * 32 + 16, static_cast<int>(cell >> 5 & 31) * 32 + 16,
                             static_cast<int>(cell & 31) * 32 + 16};
      std::size_t best = 0;
      long bestDist = -1;
      for (std::size_t i = 0; i < colours.size(); i++) {
        long d = 0;
        for (int k = 0; k < 3; k++) {
          const long dk = colours[i][static_cast<std::size_t>(k)] - centre[k];
          d += dk * dk;
        }
        if (bestDist < 0 || d < bestDist) {
          bestDist = d;
          best = i;
        }
      }
      if (found[cell] != best) wrong++;
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(Sixel, TransparentPixelsStayUnpainted) {
  Image src = Rings(300, 300, true);
  Frame f = Sixel(Options{true, 10, 20}).Render(src, 30, 0);
  ASSERT_EQ(f.Blob.rfind("\x1bP0;1;8q", 0), 0u);
  Image want = Resize(src, 300, 300, true);
  Decoded d = sixelDecode(f.Blob);
  ASSERT_EQ(d.image.Width, 300);
  ASSERT_EQ(d.image.Height, 300);
  int wrong = 0;
  for (std::size_t i = 0; i < d.unpainted.size(); i++) {
    if (d.unpainted[i] != (want.Pixels[i * 4 + 3] == 0)) wrong++;
  }
  EXPECT_EQ(wrong, 0) << "painted exactly where the picture is opaque";
  EXPECT_GT(PSNR(want, d.image), 24);
}

TEST(Sixel, NothingToDrawGivesAnEmptyFrame) {
  Frame f = Sixel(Options{true, 10, 20}).Render(Image::Blank(0, 10), 40, 10);
  EXPECT_TRUE(f.Blob.empty());
  EXPECT_EQ(f.Rows, 0);
  EXPECT_EQ(EncodeSixel(Image{}), "");
  // A picture far wider than tall still draws one pixel row.
  f = Sixel(Options{true, 10, 20}).Render(Rings(4000, 1), 10, 0);
  EXPECT_EQ(sixelDecode(f.Blob).image.Height, 1);
  EXPECT_EQ(f.Rows, 1);
}

}  // namespace
}  // namespace quoll::render
