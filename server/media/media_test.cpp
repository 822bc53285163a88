// Pictures are made at test time with ImageMagick, and what the encoders
// write is read back with ImageMagick, so each side is checked by a decoder
// that is not ours.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <unistd.h>

#include "server/media/media.h"

namespace quoll::server::media {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so bytes such as CR or NUL come back unchanged.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void spill(const fs::path& p, std::string_view bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // any following command reads the file.
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs a shell command and returns what it printed; a failure fails the test.
std::string sh(const std::string& cmd) {
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) {
    // ADD_FAILURE does not stop the test, so the caller carries on with empty output and usually
    // fails on that.
    ADD_FAILURE() << "cannot run " << cmd;
    return out;
  }
  char buf[65536];
  // Reads until fread returns 0 at end of output; each chunk is appended with its exact length,
  // because binary output such as raw RGBA may contain NUL bytes.
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  int rc = pclose(f);
  // A non-zero exit status fails the test, but whatever was printed is still returned.
  EXPECT_EQ(rc, 0) << cmd;
  return out;
}

class MediaTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name make each test's directory distinct, so parallel runs and
    // successive tests do not share files.
    dir_ = fs::temp_directory_path() /
           ("quoll-media-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  // Removes everything a test wrote, including the identify.bin scratch file.
  void TearDown() override { fs::remove_all(dir_); }

  fs::path path(const std::string& name) const { return dir_ / name; }

  // Makes a file with ImageMagick: args go before the output name.
  std::string make(const std::string& name, const std::string& args) {
    // A format prefix such as "PNG8:" joins the file name.
    std::string sep = !args.empty() && args.back() == ':' ? "" : " ";
    // With args "... PNG8:" the separator is empty, giving PNG8:'/tmp/.../palette.png', which the
    // shell joins into one word, so ImageMagick reads the prefix as the output format.
    sh("convert " + args + sep + "'" + path(name).string() + "'");
    return slurp(path(name));
  }

  // ImageMagick's decoding of a file (first frame) as RGBA bytes.
  std::string pixelsOf(const std::string& name, const std::string& options = "") {
    // The [0] suffix reads only the first frame, matching Decode, which decodes a GIF's first
    // frame; rgba:- at depth 8 writes raw bytes laid out the same way as Image::Pixels.
    return sh("convert '" + path(name).string() + "[0]' " + options + " -depth 8 rgba:-");
  }

  // ImageMagick's reading of format, width and height.
  std::string identify(std::string_view bytes) {
    spill(path("identify.bin"), bytes);
    // Prints something like "PNG 640 480"; the bytes go through a scratch file because identify
    // reads from a path here.
    return sh("identify -format '%m %w %h' '" + path("identify.bin").string() + "[0]'");
  }

  fs::path dir_;
};

// Returns the largest per-byte difference; 256 on a size mismatch is more than any real difference
// (at most 255), so a mismatch fails every tolerance.
int maxDifference(const std::vector<std::uint8_t>& ours, const std::string& theirs) {
  if (ours.size() != theirs.size()) return 256;
  int worst = 0;
  for (std::size_t i = 0; i < ours.size(); i++) {
    worst = std::max(worst, std::abs(int{ours[i]} - int{static_cast<unsigned char>(theirs[i])}));
  }
  return worst;
}

// A picture with known pixels: a colour ramp, and an alpha ramp when asked.
Image pattern(int w, int h, bool alpha) {
  // Pixels are pushed row by row, four bytes each, so the vector ends up with w*h*4 bytes in
  // Image's layout.
  Image img{w, h, {}};
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      // Red rises from 0 at the left to 255 at the right; for pattern(37, 23, ...) x=36 gives
      // 36*255/36 = 255, and max(1, w-1) keeps a one-pixel width from dividing by zero.
      img.Pixels.push_back(static_cast<std::uint8_t>(x * 255 / std::max(1, w - 1)));
      img.Pixels.push_back(static_cast<std::uint8_t>(y * 255 / std::max(1, h - 1)));
      img.Pixels.push_back(static_cast<std::uint8_t>(128));
      // Alpha rises along the diagonal from 0 at the top left to 255 at the bottom right; for
      // pattern(1, 1, true) the divisor max(1, 0) = 1 gives alpha 0.
      img.Pixels.push_back(alpha ? static_cast<std::uint8_t>((x + y) * 255 / std::max(1, w + h - 2)) : 255);
    }
  }
  return img;
}

TEST(Sniff, TellsKindsFromContent) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view bytes;
    Kind kind;
  };
  // The ftyp cases split the literal after \x18 because a following 'f' is a hex digit and would
  // otherwise extend the escape; sv literals keep the embedded NULs in the length.
  const Case cases[] = {
      {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"sv, Kind::PNG},
      {"\xff\xd8\xff\xe0\0\x10JFIF"sv, Kind::JPEG},
      {"GIF89a\x01\0"sv, Kind::GIF},
      {"GIF87a"sv, Kind::GIF},
      {"RIFF\x10\0\0\0WEBPVP8 "sv, Kind::WebP},
      {"RIFF\x10\0\0\0WAVEfmt "sv, Kind::Unknown},
      {"\0\0\0\x18" "ftypisom\0\0\0\0"sv, Kind::MP4},
      {"\0\0\0\x18" "ftypheic\0\0\0\0"sv, Kind::HEIF},
      {"\0\0\0\x18" "ftypavif\0\0\0\0"sv, Kind::HEIF},
      {"\x1a\x45\xdf\xa3\x9f\x42\x86\x81"sv, Kind::WebM},
      {"\x89PNG"sv, Kind::Unknown},  // cut short
      {"GIF90a"sv, Kind::Unknown},
      {""sv, Kind::Unknown},
      {"hello.png"sv, Kind::Unknown},
  };
  for (const auto& c : cases) {
    // PrintToString shows the bytes with escapes, so a failing case can be identified even when it
    // holds NULs or binary.
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(Sniff(c.bytes), c.kind);
  }
  EXPECT_EQ(ContentType(Kind::JPEG), "image/jpeg");
  EXPECT_EQ(Extension(Kind::JPEG), "jpg");
  EXPECT_EQ(Name(Kind::WebM), "webm");
}

// Each case is made by ImageMagick and then decoded by both sides, so our decoder is judged
// against an independent one, pixel by pixel.
TEST_F(MediaTest, DecodesLikeImageMagick) {
  struct Case {
    std::string name, args;
    int width, height, tolerance;
    // Empty for most cases; cmyk.jpg needs ImageMagick to convert to sRGB, since Decode returns
    // RGB values.
    std::string im_options = "";  // how ImageMagick must read it to agree
  };
  // Sixteen-bit samples: libspng truncates to eight bits, ImageMagick rounds.
  const Case cases[] = {
      {"gradient.png", "-size 800x600 gradient:red-blue", 800, 600, 1},
      {"alpha.png", "-size 64x48 xc:none -fill 'rgba(255,0,0,0.5)' -draw 'rectangle 10,10 40,30'",
       64, 48, 0},
      {"deep.png", "-size 50x40 gradient:white-green -depth 16", 50, 40, 1},
      {"grey.png", "-size 30x20 gradient:white-black -colorspace Gray -depth 8", 30, 20, 0},
      {"palette.png", "-size 40x30 xc:none -fill blue -draw 'circle 20,15 20,5' PNG8:", 40, 30, 0},
      {"photo.jpg", "-size 320x240 plasma:fractal -seed 7 -quality 90", 320, 240, 6},
      {"progressive.jpg", "-size 200x100 gradient:orange-purple -interlace JPEG", 200, 100, 6},
      {"cmyk.jpg", "-size 120x90 gradient:yellow-teal -colorspace CMYK", 120, 90, 8,
       "-colorspace sRGB"},
      {"grey.jpg", "-size 100x50 gradient:white-black -colorspace Gray", 100, 50, 6},
      {"interlaced.gif", "-size 120x80 gradient:white-black -interlace GIF -colors 16", 120, 80, 0},
      {"clear.gif", "-size 60x40 xc:none -fill red -draw 'rectangle 5,5 30,20'", 60, 40, 0},
      {"anim.gif", "-size 40x30 xc:red -size 40x30 xc:blue -loop 0", 40, 30, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto img = Decode(make(c.name, c.args));
    // ASSERT inside the loop ends the whole test at the first file that fails to decode, because
    // the later checks would dereference an error.
    ASSERT_TRUE(img.ok()) << img.error().text;
    EXPECT_EQ(img->Width, c.width);
    EXPECT_EQ(img->Height, c.height);
    // JPEG cases allow a few levels of difference because two JPEG decoders need not round alike;
    // the PNG and GIF cases must match exactly or within one level.
    EXPECT_LE(maxDifference(img->Pixels, pixelsOf(c.name, c.im_options)), c.tolerance);
  }
}

// Builds the Exif block of a JPEG that holds only an orientation tag.
std::string exifOrientation(int orientation) {
  // The TIFF header is big-endian, so each multi-byte field that follows is written high byte
  // first.
  std::string tiff("MM\0\x2a\0\0\0\x08", 8);           // big-endian, first directory at 8
  tiff += std::string("\0\x01", 2);                     // one entry
  tiff += std::string("\x01\x12\0\x03\0\0\0\x01", 8);   // Orientation, SHORT, count 1
  // A SHORT value sits in the first two bytes of the four-byte value field: high byte 0, then the
  // orientation, then two padding bytes.
  tiff += {'\0', static_cast<char>(orientation), '\0', '\0'};
  tiff += std::string(4, '\0');                         // no next directory
  std::string body = std::string("Exif\0\0", 6) + tiff;
  // The JPEG segment length counts its own two length bytes but not the marker: the TIFF part is
  // 8+2+8+4+4 = 26 bytes, the body 6+26 = 32, so len is 34.
  std::size_t len = body.size() + 2;
  return std::string("\xff\xe1", 2) + static_cast<char>(len >> 8) + static_cast<char>(len & 0xff) + body;
}

TEST_F(MediaTest, TurnsJpegUprightByItsOrientation) {
  std::string plain = make("plain.jpg", "-size 90x60 gradient:red-blue -fill white -draw "
                                        "'rectangle 0,0 20,10' -quality 95");
  for (int orientation : {1, 3, 6, 8, 2, 5}) {
    SCOPED_TRACE(orientation);
    std::string name = "o" + std::to_string(orientation) + ".jpg";
    // Inserts the Exif segment right after the first two bytes, the start-of-image marker, so it
    // becomes the first segment.
    std::string tagged = plain.substr(0, 2) + exifOrientation(orientation) + plain.substr(2);
    // The tagged file is written out so that ImageMagick's -auto-orient reads the same orientation
    // tag that Decode sees.
    spill(path(name), tagged);
    auto img = Decode(tagged);
    ASSERT_TRUE(img.ok()) << img.error().text;
    // Orientations 5 to 8 swap the axes, so the 90x60 picture decodes as 60x90; 1, 2 and 3 keep
    // its shape.
    bool sideways = orientation >= 5;
    EXPECT_EQ(img->Width, sideways ? 60 : 90);
    EXPECT_EQ(img->Height, sideways ? 90 : 60);
    EXPECT_LE(maxDifference(img->Pixels, pixelsOf(name, "-auto-orient")), 6);
  }
}

TEST_F(MediaTest, RefusesBrokenAndHostileFiles) {
  std::string png = make("p.png", "-size 64x64 plasma:fractal");
  std::string jpg = make("j.jpg", "-size 64x64 plasma:fractal");
  std::string gif = make("g.gif", "-size 64x64 plasma:fractal");

  // Width and height patched to 60000x60000: far over the pixel limit.
  std::string bigJpg = jpg;
  std::size_t sof = bigJpg.find("\xff\xc0");
  ASSERT_NE(sof, std::string::npos);
  // Skipping the marker (2 bytes), length (2) and precision (1) reaches the two big-endian fields
  // for height and width.
  bigJpg.replace(sof + 5, 4, "\xea\x60\xea\x60");
  std::string bigGif = gif;
  // Bytes 6 to 9 follow the six-byte signature and hold the little-endian screen width and height,
  // here 65535 each.
  bigGif.replace(6, 4, "\xff\xff\xff\xff");  // logical screen
  // Starts searching at 13, past the signature (6 bytes) and the logical screen descriptor (7
  // bytes).
  std::size_t desc = bigGif.find(',', 13);   // image descriptor after the colour table
  ASSERT_NE(desc, std::string::npos);
  // Skipping the separator and the left and top fields (2 bytes each) reaches the frame's width
  // and height.
  bigGif.replace(desc + 5, 4, "\xff\xff\xff\xff");

  std::string corruptPng = png;
  // XOR with 0x55 always changes the byte, so the data at the middle of the file no longer matches
  // its stored chunk checksum.
  corruptPng[corruptPng.size() / 2] ^= 0x55;  // inside the image data: its checksum fails

  struct Case {
    std::string name, bytes, message;
  };
  const Case cases[] = {
      {"empty", "", "unrecognised file"},
      {"text", "just some text", "unrecognised file"},
      {"webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "webp files are not supported yet"},
      {"mp4", std::string("\0\0\0\x18" "ftypisom\0\0\0\0", 16), "mp4 files are not supported yet"},
      {"png cut", png.substr(0, png.size() / 2), "the png image is damaged"},
      {"png header only", png.substr(0, 20), "the png image is damaged"},
      {"png corrupt", corruptPng, "the png image is damaged"},
      {"jpeg cut", jpg.substr(0, jpg.size() / 2), "the jpeg image is damaged"},
      {"jpeg header only", jpg.substr(0, 3), "the jpeg image is damaged"},
      {"gif cut", gif.substr(0, gif.size() / 2), "the gif image is damaged"},
      {"gif header only", gif.substr(0, 10), "the gif image is damaged"},
      {"jpeg huge", bigJpg, "the image is too large"},
      {"gif huge", bigGif, "the image is too large"},
      {"over the byte limit", "\xff\xd8\xff" + std::string(kMaxBytes, '\0'), "the file is too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto img = Decode(c.bytes);
    ASSERT_FALSE(img.ok());
    // rfind(message, 0) == 0 is a starts-with test: only the start of the message is fixed, and
    // the detail after it may vary.
    EXPECT_EQ(img.error().text.rfind(c.message, 0), 0u) << img.error().text;
  }
}

// A PNG header claiming a size over the pixel limit, with valid checksums, so
// that only the limit can refuse it.
std::string hugePNG(std::uint32_t w, std::uint32_t h) {
  auto crc = [](std::string_view s) {
    // This is the bitwise CRC-32 that PNG chunks carry, computed over the chunk type and data.
    std::uint32_t c = 0xffffffffu;
    for (unsigned char b : s) {
      c ^= b;
      // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
      // XORed in only on odd values, without a branch.
      for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
  };
  auto be = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  // Type plus 4+4+5 bytes of fields makes 13 data bytes, matching the be(13) length written before
  // it.
  std::string chunk = "IHDR" + be(w) + be(h) + std::string("\x08\x06\0\0\0", 5);
  // The length field counts only the data, not the type or the CRC; the file stops after IHDR, so
  // only the size check can refuse it before any data is read.
  return std::string("\x89PNG\r\n\x1a\n", 8) + be(13) + chunk + be(crc(chunk));
}

TEST(Decode, RefusesPngOverThePixelLimit) {
  auto img = Decode(hugePNG(10000, 5000));
  ASSERT_FALSE(img.ok());
  // 10000*5000 is 50 million pixels; the whole message is compared, so its wording and numbers are
  // fixed here.
  EXPECT_EQ(img.error().text, "the image is too large : 10000x5000 is more than 40 megapixels");
}

TEST_F(MediaTest, ProcessMakesTheSmallerVersions) {
  struct Case {
    std::string name, args;
    int width, height;
    bool alpha, animated;
    // Each version is scaled from the previous one: 800x600 gives 480 at 640 and then 480*320/640
    // = 240; 640x427 has no 640 version and gets 427*320/640 = 213.5, which rounds to 214.
    std::array<int, 2> heights;  // of the 640 and 320 versions, 0 when there is none
  };
  // 1000x10 gives round(6.4) = 6 and then 3; 500x300 skips 640 and gets 300*320/500 = 192; 320x200
  // is not wider than either width and gets no versions.
  const Case cases[] = {
      {"wide.png", "-size 800x600 gradient:red-blue", 800, 600, false, false, {480, 240}},
      {"photo.jpg", "-size 1000x10 plasma:fractal", 1000, 10, false, false, {6, 3}},
      {"mid.png", "-size 500x300 xc:none -fill green -draw 'circle 250,150 250,20'", 500, 300, true,
       false, {0, 192}},
      {"exact.jpg", "-size 640x427 gradient:white-navy", 640, 427, false, false, {0, 214}},
      {"small.jpg", "-size 320x200 gradient:white-navy", 320, 200, false, false, {0, 0}},
      {"anim.gif", "-size 700x70 xc:red -size 700x70 xc:blue -loop 0", 700, 70, false, true, {64, 32}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = make(c.name, c.args);
    auto p = Process(bytes);
    ASSERT_TRUE(p.ok()) << p.error().text;
    EXPECT_EQ(p->Format, Sniff(bytes));
    EXPECT_EQ(p->Width, c.width);
    EXPECT_EQ(p->Height, c.height);
    EXPECT_EQ(p->Alpha, c.alpha);
    EXPECT_EQ(p->Animated, c.animated);
    // sha256sum prints the digest, two spaces, the path and a newline, so the expected string is
    // built in that same layout.
    EXPECT_EQ(p->SHA256 + "  " + path(c.name).string() + "\n",
              sh("sha256sum '" + path(c.name).string() + "'"));
    // Pairs each optional version with its target width by index.
    const std::optional<Version>* versions[] = {&p->W640, &p->W320};
    const int widths[] = {640, 320};
    for (int i = 0; i < 2; i++) {
      SCOPED_TRACE(widths[i]);
      const auto& v = *versions[i];
      // Stops this case when a version is present without being expected, or missing when
      // expected, before it is dereferenced.
      ASSERT_EQ(v.has_value(), c.heights[i] != 0);
      if (!v) continue;
      EXPECT_EQ(v->Format, c.alpha ? Kind::PNG : Kind::JPEG);
      EXPECT_EQ(v->Width, widths[i]);
      EXPECT_EQ(v->Height, c.heights[i]);
      // ImageMagick must read the encoded bytes as the format and size that Version claims.
      EXPECT_EQ(identify(v->Bytes), std::string(c.alpha ? "PNG " : "JPEG ") +
                                        std::to_string(widths[i]) + " " +
                                        std::to_string(c.heights[i]));
    }
  }
}

TEST_F(MediaTest, ProcessRefusesWhatItCannotShow) {
  // Empty input sniffs as Unknown, so the full message is compared exactly.
  EXPECT_EQ(Process("").error().text, "unrecognised file : upload a png, jpeg or gif image");
  EXPECT_EQ(Process(std::string("\x1a\x45\xdf\xa3\x9f\x42\x86\x81", 8)).error().text,
            "webm files are not supported yet : upload a png, jpeg or gif image");
  std::string jpg = make("j.jpg", "-size 64x64 plasma:fractal");
  // The first 200 bytes still begin with the JPEG signature, so the file reaches the JPEG decoder
  // and fails as damaged.
  EXPECT_EQ(Process(jpg.substr(0, 200)).error().text.rfind("the jpeg image is damaged : ", 0), 0u);
}

TEST_F(MediaTest, EncodersWriteWhatImageMagickReads) {
  struct Case {
    std::string name;
    Image image;
    bool png;
    int tolerance;
  };
  // PNG is lossless and must round-trip exactly; the 1x1 and one-row cases test the smallest
  // shapes, and the JPEG case allows 6 levels.
  const Case cases[] = {
      {"rgba.png", pattern(37, 23, true), true, 0},
      {"rgb.png", pattern(50, 1, false), true, 0},
      {"one.png", pattern(1, 1, true), true, 0},
      {"ramp.jpg", pattern(64, 48, false), false, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = c.png ? EncodePNG(c.image) : EncodeJPEG(c.image, 95);
    ASSERT_TRUE(bytes.ok()) << bytes.error().text;
    EXPECT_EQ(identify(*bytes), std::string(c.png ? "PNG " : "JPEG ") +
                                    std::to_string(c.image.Width) + " " +
                                    std::to_string(c.image.Height));
    spill(path(c.name), *bytes);
    EXPECT_LE(maxDifference(c.image.Pixels, pixelsOf(c.name)), c.tolerance);
  }
}

TEST_F(MediaTest, JpegPutsTransparencyOnWhite) {
  // The first pixel has alpha 0 and black colour; if it were not put on white it would come out
  // dark.
  Image img{2, 1, {0, 0, 0, 0, 200, 0, 0, 255}};  // clear black, then opaque red
  auto bytes = EncodeJPEG(img, 100);
  ASSERT_TRUE(bytes.ok());
  spill(path("flat.jpg"), *bytes);
  std::string px = pixelsOf("flat.jpg");
  // Two pixels at four bytes each; bytes 0 and 2 are the first pixel's red and blue.
  ASSERT_EQ(px.size(), 8u);
  EXPECT_GE(static_cast<unsigned char>(px[0]), 200);  // the clear pixel came out light
  EXPECT_GE(static_cast<unsigned char>(px[2]), 200);
}

TEST(Resize, KeepsTheShapeAndNeverEnlarges) {
  struct Case {
    int w, h, target, ow, oh;
  };
  // 1000x3 to 320 gives 3*320/1000 = 0.96, rounded to 1; 333x500 gives 480.48, rounded to 480; 300
  // and 640 wide images at width 640 come back unchanged.
  const Case cases[] = {
      {800, 600, 640, 640, 480}, {1000, 3, 320, 320, 1},  {333, 500, 320, 320, 480},
      {300, 200, 640, 300, 200}, {640, 427, 640, 640, 427}, {1001, 1001, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " to " << c.target);
    auto out = Resize(pattern(c.w, c.h, false), c.target);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->Width, c.ow);
    EXPECT_EQ(out->Height, c.oh);
    EXPECT_EQ(out->Pixels.size(), static_cast<std::size_t>(c.ow) * c.oh * 4);
  }
  // A width of zero is refused rather than producing an empty image.
  EXPECT_FALSE(Resize(pattern(4, 4, false), 0).ok());
}

TEST(Resize, KeepsColoursAndTransparency) {
  // Left half opaque red, right half fully clear: the red must not darken
  // where it meets the clear side, and the clear side stays clear.
  Image img{100, 10, {}};
  for (int y = 0; y < 10; y++) {
    for (int x = 0; x < 100; x++) {
      bool left = x < 50;
      img.Pixels.insert(img.Pixels.end(), {std::uint8_t(left ? 255 : 0), 0, 0, std::uint8_t(left ? 255 : 0)});
    }
  }
  auto out = Resize(img, 20);
  ASSERT_TRUE(out.ok());
  // 10*20/100 = 2 rows; only the first row's pixels are checked below.
  ASSERT_EQ(out->Height, 2);
  // Output columns 0 to 9 lie over the opaque left half; column 8 is next to the boundary, where
  // weighting by alpha keeps the red from darkening.
  for (int x : {0, 5, 8}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(out->Pixels[x * 4 + 0], 255);
    EXPECT_EQ(out->Pixels[x * 4 + 3], 255);
  }
  // The last column lies wholly over the clear half and must stay fully transparent.
  EXPECT_EQ(out->Pixels[19 * 4 + 3], 0);
}

TEST(Sha256Hex, KnownDigests) {
  // These are the published SHA-256 digests of the empty input and of "abc", so any error in
  // hashing or hex output shows up.
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Pictures, AreDeterministicAndOfTheirSize) {
  struct Case {
    std::string name;
    std::string (*make)(std::uint64_t);
    Kind format;
  };
  std::vector<Case> cases = {
      {"avatar", Avatar, Kind::PNG},
      {"banner", Banner, Kind::JPEG},
  };
  static constexpr const char* kNames[] = {"mandelbrot", "plasma", "stripes", "gradient", "rings", "voronoi"};
  // Ties the name list to the number of PictureKind values, so adding a kind without a name fails
  // to compile.
  static_assert(std::size(kNames) == kPictureKinds);
  // Captureless lambdas convert to plain function pointers, so each picture kind fits the same
  // Case field as Avatar and Banner.
  std::string (*pictures[])(std::uint64_t) = {
      [](std::uint64_t s) { return Picture(PictureKind::Mandelbrot, s); },
      [](std::uint64_t s) { return Picture(PictureKind::Plasma, s); },
      [](std::uint64_t s) { return Picture(PictureKind::Stripes, s); },
      [](std::uint64_t s) { return Picture(PictureKind::Gradient, s); },
      [](std::uint64_t s) { return Picture(PictureKind::Rings, s); },
      [](std::uint64_t s) { return Picture(PictureKind::Voronoi, s); },
  };
  for (int i = 0; i < kPictureKinds; i++) cases.push_back({kNames[i], pictures[i], Kind::JPEG});

  for (const auto& c : cases) {
    for (std::uint64_t seed : {SeedOf("alice"), std::uint64_t{3}}) {
      SCOPED_TRACE(testing::Message() << c.name << " " << seed);
      std::string a = c.make(seed);
      EXPECT_EQ(a, c.make(seed));
      // The next seed must give different bytes, so the seed actually reaches the drawing.
      EXPECT_NE(a, c.make(seed + 1));
      EXPECT_EQ(Sniff(a), c.format);
      auto img = Decode(a);
      ASSERT_TRUE(img.ok()) << img.error().text;
      if (c.name == "avatar") {
        EXPECT_EQ(img->Width, 256);
        EXPECT_EQ(img->Height, 256);
      } else if (c.name == "banner") {
        EXPECT_EQ(img->Width, 1500);
        EXPECT_EQ(img->Height, 500);
      } else {
        // Post pictures are only required to be wider than 640, so Process makes both smaller
        // versions of them.
        EXPECT_GT(img->Width, 640);  // big enough to get both smaller versions
      }
      // Not one flat colour: the pattern drew something.
      std::set<std::uint32_t> colours;
      // Samples every 97th pixel (4*97 bytes) and stops once two colours are found, which is
      // enough to show the picture is not flat.
      for (std::size_t p = 0; p < img->Pixels.size() && colours.size() < 2; p += 4 * 97) {
        // Packs red, green and blue into one 24-bit key; alpha is left out.
        colours.insert(img->Pixels[p] << 16 | img->Pixels[p + 1] << 8 | img->Pixels[p + 2]);
      }
      EXPECT_EQ(colours.size(), 2u);
    }
  }
}

}  // namespace
}  // namespace quoll::server::media
