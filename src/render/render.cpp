// The choice of renderer, fitting a picture into cells, resampling.
#include "render/render.h"

#include "render/internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace quoll::render {

std::unique_ptr<Renderer> New(std::string_view mode, Options options) {
  if (mode == "off") return std::make_unique<Off>();
  if (mode == "kitty") return std::make_unique<Kitty>(options);
  if (mode == "sixel") return std::make_unique<Sixel>(options);
  if (mode == "iterm") return std::make_unique<ITerm>(options);
  if (mode == "ascii") return std::make_unique<ASCII>(options);
  return std::make_unique<Half>(options);
}

Box Fit(int W, int H, int C, int R, int cw, int ch) {
  if (W < 1 || H < 1) return {C, 1};
  // An unknown cell size counts as one pixel rather than a division by zero.
  cw = std::max(cw, 1);
  ch = std::max(ch, 1);
  // The width fills the columns; the height follows from the aspect ratio
  // with the cells' own proportions. Evaluated left to right on purpose.
  double need = std::min(std::round(static_cast<double>(C) * H / W * cw / ch), 1e9);
  Box box;
  if (R < 1 || need <= R) {
    box = {C, static_cast<int>(need)};
  } else {
    box = {static_cast<int>(std::round(ch * (static_cast<double>(R) * W / H) / cw)), R};
  }
  box.Cols = std::max(box.Cols, 1);
  box.Rows = std::max(box.Rows, 1);
  return box;
}

namespace {

// Bilinear interpolation between the 2 x 2 source pixels nearest to each
// destination pixel's centre, in 8-bit fixed point. Far cheaper than a true
// filter kernel, and good enough where the size changes little or the
// picture moves (video).
Image resizeFast(const Image& src, int width, int height) {
  Image out = Image::Blank(width, height);
  const int sw = src.Width, sh = src.Height;
  // Source x of each destination column: index and weight of the right neighbour.
  std::vector<int> x0(static_cast<std::size_t>(width));
  std::vector<int> wx(static_cast<std::size_t>(width));
  const double sx = static_cast<double>(sw) / width, sy = static_cast<double>(sh) / height;
  for (int x = 0; x < width; x++) {
    double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, static_cast<double>(sw - 1));
    int ix = std::min(static_cast<int>(fx), sw - 1);
    x0[static_cast<std::size_t>(x)] = ix;
    wx[static_cast<std::size_t>(x)] = static_cast<int>((fx - ix) * 256);
  }
  for (int y = 0; y < height; y++) {
    double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, static_cast<double>(sh - 1));
    int iy = std::min(static_cast<int>(fy), sh - 1);
    int iy1 = std::min(iy + 1, sh - 1);
    int wy = static_cast<int>((fy - iy) * 256);
    const std::uint8_t* r0 = src.At(0, iy);
    const std::uint8_t* r1 = src.At(0, iy1);
    std::uint8_t* d = out.At(0, y);
    for (int x = 0; x < width; x++, d += 4) {
      int ix = x0[static_cast<std::size_t>(x)];
      int ix1 = std::min(ix + 1, sw - 1);
      int w = wx[static_cast<std::size_t>(x)];
      const std::uint8_t* a = r0 + ix * 4;
      const std::uint8_t* b = r0 + ix1 * 4;
      const std::uint8_t* c = r1 + ix * 4;
      const std::uint8_t* e = r1 + ix1 * 4;
      for (int k = 0; k < 4; k++) {
        int top = a[k] * (256 - w) + b[k] * w;
        int bottom = c[k] * (256 - w) + e[k] * w;
        d[k] = static_cast<std::uint8_t>((top * (256 - wy) + bottom * wy + (1 << 15)) >> 16);
      }
    }
  }
  return out;
}

}  // namespace

Image Resize(const Image& image, int width, int height, bool smooth) {
  if (width < 1 || height < 1 || image.Empty()) return {};
  // At the same size the bilinear filter samples each pixel's own centre:
  // the picture as it is (video frames are decoded at the size they are
  // drawn).
  if (!smooth && width == image.Width && height == image.Height) return image;
  return smooth ? detail::resizeCatmullRom(image, width, height) : resizeFast(image, width, height);
}

int Xterm256(int r, int g, int b) {
  static constexpr int kLevels[] = {0, 95, 135, 175, 215, 255};
  auto step = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
  int sr = step(r), sg = step(g), sb = step(b);
  auto sq = [](int v) { return v * v; };
  int cube = 16 + 36 * sr + 6 * sg + sb;
  int cubeDist = sq(kLevels[sr] - r) + sq(kLevels[sg] - g) + sq(kLevels[sb] - b);
  int avg = (r + g + b) / 3;
  int grey = std::clamp((avg - 3) / 10, 0, 23);
  int level = 10 * grey + 8;
  int greyDist = sq(level - r) + sq(level - g) + sq(level - b);
  return greyDist < cubeDist ? 232 + grey : cube;
}

namespace {


// The decimal text of each channel value, written three bytes at a time
// (the bytes past its length are overwritten by what follows).
struct Decimal {
  char text[3];
  std::uint8_t size;
};
constexpr std::array<Decimal, 256> kDecimal = [] {
  std::array<Decimal, 256> t{};
  for (int v = 0; v < 256; v++) {
    auto& d = t[static_cast<std::size_t>(v)];
    d.size = static_cast<std::uint8_t>(v >= 100 ? 3 : v >= 10 ? 2 : 1);
    for (int i = d.size - 1, x = v; i >= 0; i--, x /= 10) d.text[i] = static_cast<char>('0' + x % 10);
  }
  return t;
}();

inline char* putByte(char* p, int v) {
  const Decimal& d = kDecimal[static_cast<std::uint8_t>(v)];
  std::memcpy(p, d.text, 3);
  return p + d.size;
}

// The longest colour code: "\e[38;2;255;255;255m".
constexpr std::size_t kMaxColour = 19;

// Writes "\e[<ground>8;2;r;g;bm" or "\e[<ground>8;5;nm" at p; returns the
// end.
inline char* putColour(char* p, char ground, bool trueColor, int r, int g, int b) {
  *p++ = '\x1b';
  *p++ = '[';
  *p++ = ground;
  *p++ = '8';
  *p++ = ';';
  if (trueColor) {
    *p++ = '2';
    *p++ = ';';
    p = putByte(p, r);
    *p++ = ';';
    p = putByte(p, g);
    *p++ = ';';
    p = putByte(p, b);
  } else {
    *p++ = '5';
    *p++ = ';';
    p = putByte(p, Xterm256(r, g, b));
  }
  *p++ = 'm';
  return p;
}

void appendColour(std::string& s, char ground, bool trueColor, int r, int g, int b) {
  char buf[kMaxColour + 2];
  s.append(buf, static_cast<std::size_t>(putColour(buf, ground, trueColor, r, g, b) - buf));
}

// The colour of a pixel as stored premultiplied: transparent parts are black.
struct RGB {
  int r, g, b;
  bool operator==(const RGB&) const = default;
};
inline RGB premultiplied(const std::uint8_t* p) {
  if (p[3] == 255) return {p[0], p[1], p[2]};
  return {p[0] * p[3] / 255, p[1] * p[3] / 255, p[2] * p[3] / 255};
}

}  // namespace

std::string fg(bool trueColor, int r, int g, int b) {
  std::string s;
  appendColour(s, '3', trueColor, r, g, b);
  return s;
}

std::string bg(bool trueColor, int r, int g, int b) {
  std::string s;
  appendColour(s, '4', trueColor, r, g, b);
  return s;
}

Frame Half::Render(const Image& image, int cols, int rows) const {
  auto [c, p] = Fit(image.Width, image.Height, cols, 2 * rows, 1, 1);
  const int n = (p + 1) / 2;
  Image px = Resize(image, c, 2 * n, c < image.Width / 2.0);
  Frame f;
  f.Rows = n;
  if (px.Empty()) {
    f.Lines.assign(static_cast<std::size_t>(n), "\x1b[0m");
    return f;
  }
  f.Lines.reserve(static_cast<std::size_t>(n));
  // Each row is written into a buffer large enough for its worst case (two
  // colour codes and a block in every cell), then cut to size.
  constexpr std::size_t kCell = 2 * kMaxColour + 3;
  for (int i = 0; i < n; i++) {
    std::string line(static_cast<std::size_t>(c) * kCell + 8, '\0');
    char* out = line.data();
    const std::uint8_t* top = px.At(0, 2 * i);
    const std::uint8_t* bottom = px.At(0, 2 * i + 1);
    bool first = true;
    RGB lastTop{}, lastBottom{};
    for (int j = 0; j < c; j++, top += 4, bottom += 4) {
      RGB t = premultiplied(top), b = premultiplied(bottom);
      // The same colours give the same code: write it only when it changes.
      if (first || !(t == lastTop) || !(b == lastBottom)) {
        out = putColour(out, '3', opts.TrueColor, t.r, t.g, t.b);
        out = putColour(out, '4', opts.TrueColor, b.r, b.g, b.b);
        lastTop = t;
        lastBottom = b;
        first = false;
      }
      std::memcpy(out, "\u2580", 3);
      out += 3;
    }
    std::memcpy(out, "\x1b[0m", 4);
    line.resize(static_cast<std::size_t>(out + 4 - line.data()));
    f.Lines.push_back(std::move(line));
  }
  return f;
}

Frame ASCII::Render(const Image& image, int cols, int rows) const {
  static constexpr std::string_view kRamp =
      " .'`^,:;Il!i><~+_-?][}{1)(|/tfjrxnuvczXYUJCLQ0OZmwqpdbkhao*#MW&8%B@$";
  auto [c, r] = Fit(image.Width, image.Height, cols, rows, 1, 2);
  Image px = Resize(image, c, r, c < image.Width / 2.0);
  Frame f;
  f.Rows = r;
  if (px.Empty()) {
    f.Lines.assign(static_cast<std::size_t>(r), "\x1b[0m");
    return f;
  }
  f.Lines.reserve(static_cast<std::size_t>(r));
  for (int y = 0; y < r; y++) {
    std::string line;
    line.reserve(static_cast<std::size_t>(c) * 20 + 8);
    const std::uint8_t* p = px.At(0, y);
    for (int x = 0; x < c; x++, p += 4) {
      RGB v = premultiplied(p);
      appendColour(line, '3', opts.TrueColor, v.r, v.g, v.b);
      double brightness = 0.2126 * v.r + 0.7152 * v.g + 0.0722 * v.b;
      auto index = static_cast<std::size_t>(0.5 + brightness / 255 * 67);
      line += kRamp[std::min(index, kRamp.size() - 1)];
    }
    line += "\x1b[0m";
    f.Lines.push_back(std::move(line));
  }
  return f;
}

}  // namespace quoll::render
