// Pictures for the demo network, drawn from a seed: avatars, banners and
// post pictures. Everything comes from a small seeded generator, so the same
// seed gives the same picture on every run.
#include <algorithm>
#include <array>
#include <cmath>

#include "server/media/media.h"

namespace quoll::server::media {
namespace {

// Full turn in radians. The palette phases and the plasma angles are drawn against it.
constexpr double kTau = 6.283185307179586;

// splitmix64: small, fast and well mixed, which is all a picture needs.
struct Rng {
  // This is the generator's whole state. Seeding with the same value replays the same sequence,
  // which is what makes each picture repeatable.
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits of a draw and scales them by 2^-53, so the result fills a double's
  // mantissa and never reaches 1.
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
  double range(double lo, double hi) { return lo + (hi - lo) * unit(); }
  // Reduces a draw modulo n, so n must be positive: below(2) gives 0 or 1, below(5) gives 0 to 4.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
};

struct Color {
  double r = 0, g = 0, b = 0;  // 0 to 1
};

// Linear blend with t not clamped: t = 0 gives a, t = 1 gives b, t = 0.5 the midpoint.
Color mix(Color a, Color b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Color scale(Color c, double k) { return {c.r * k, c.g * k, c.b * k}; }

// A cosine palette: a + b cos(2 pi (t + d)). Random phases give each seed
// its own smooth ring of colours. It is sampled into a table once, since
// pictures look it up for every pixel.
class Palette {
 public:
  // Draws nine numbers in a fixed order: offset, amplitude and phase for each channel. With
  // offsets 0.45 to 0.6 and amplitudes 0.35 to 0.5, a channel can leave 0 to 1; Canvas::set clamps
  // it.
  explicit Palette(Rng& rng) {
    std::array<double, 3> a{}, b{}, d{};
    for (int i = 0; i < 3; i++) {
      a[i] = rng.range(0.45, 0.6);
      b[i] = rng.range(0.35, 0.5);
      d[i] = rng.unit();
    }
    for (std::size_t k = 0; k < kSteps; k++) {
      double t = static_cast<double>(k) / kSteps;
      auto ch = [&](int i) { return a[i] + b[i] * std::cos(kTau * (t + d[i])); };
      table_[k] = {ch(0), ch(1), ch(2)};
    }
  }
  // t wraps around: the palette is a ring.
  Color at(double t) const {
    // f is the fractional part even for negatives: t = 1.25 gives 0.25 (entry 256) and t = -0.25
    // gives 0.75 (entry 768). The min keeps an f just under 1 that rounds up to 1024 inside the
    // table.
    double f = t - std::floor(t);
    return table_[std::min(kSteps - 1, static_cast<std::size_t>(f * kSteps))];
  }

 private:
  // The table resolution. at() takes the entry at or below f without interpolating between
  // entries.
  static constexpr std::size_t kSteps = 1024;
  std::array<Color, kSteps> table_;
};

// Wraps an RGBA Image. Each drawing function below writes every pixel through fill.
struct Canvas {
  Image image;
  Canvas(int w, int h) {
    image.Width = w;
    image.Height = h;
    // Four bytes a pixel, all set to 255. The alpha byte stays opaque because set never writes it.
    image.Pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 255);
  }
  void set(int x, int y, Color c) {
    // Clamps to 0..1 and rounds to nearest: 0.5 gives 128 and 1.2 gives 255.
    auto to8 = [](double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 1.0) * 255 + 0.5); };
    // Row-major offset with no bounds check, so callers keep x below Width and y below Height, as
    // fill does.
    std::uint8_t* p = &image.Pixels[(static_cast<std::size_t>(y) * image.Width + x) * 4];
    p[0] = to8(c.r);
    p[1] = to8(c.g);
    p[2] = to8(c.b);
  }
  template <class F>
  void fill(F f) {
    for (int y = 0; y < image.Height; y++) {
      for (int x = 0; x < image.Width; x++) set(x, y, f(x, y));
    }
  }
};

// Encodes at JPEG quality 88. An encoding failure comes back as an empty string.
std::string jpeg(const Canvas& c) {
  auto r = EncodeJPEG(c.image, 88);
  return r ? std::move(*r) : std::string();
}

std::string png(const Canvas& c) {
  auto r = EncodePNG(c.image);
  return r ? std::move(*r) : std::string();
}

// Avatars

void identicon(Canvas& cv, Rng& rng, const Palette& pal) {
  // The background is a palette colour pushed 80% toward white, so the foreground cells stand out
  // against it.
  const Color bg = mix(pal.at(rng.unit()), Color{1, 1, 1}, 0.8), fg = pal.at(rng.unit());
  bool cells[5][5];
  for (auto& row : cells) {
    // Only the left three columns are drawn; column x is copied into column 4 - x, giving a
    // left-right mirror.
    for (int x = 0; x < 3; x++) row[x] = row[4 - x] = rng.below(2) == 1;
  }
  cells[2][2] = true;  // never an empty face
  // For a 256 px canvas, cell = 40 and margin = (256 - 200) / 2 = 28, so the 5 by 5 grid is
  // centred.
  const int size = cv.image.Width, cell = size * 5 / 32, margin = (size - 5 * cell) / 2;
  cv.fill([&](int x, int y) {
    int cx = (x - margin) / cell, cy = (y - margin) / cell;
    // The x >= margin and y >= margin tests are needed because integer division rounds toward
    // zero. For example, x = 10 gives cx = (10 - 28) / 40 = 0, which would otherwise paint the
    // first cell inside the margin.
    bool in = x >= margin && y >= margin && cx < 5 && cy < 5 && cells[cy][cx];
    return in ? fg : bg;
  });
}

void rings(Canvas& cv, Rng& rng, const Palette& pal) {
  const double size = cv.image.Width, ox = size * rng.range(0.35, 0.65),
               oy = size * rng.range(0.35, 0.65), width = size * rng.range(0.05, 0.1);
  const double t0 = rng.unit();
  cv.fill([&](int x, int y) {
    // Concentric bands width pixels wide around (ox, oy); each band steps the palette by 0.13.
    int ring = static_cast<int>(std::hypot(x - ox, y - oy) / width);
    return pal.at(t0 + 0.13 * ring);
  });
}

void triangles(Canvas& cv, Rng& rng, const Palette& pal) {
  constexpr int kGrid = 4;
  // Gives 64 px cells for a 256 px canvas. The min calls below clamp edge pixels into the last
  // cell when the width does not divide by 4.
  const int cell = cv.image.Width / kGrid;
  std::array<Color, 2 * kGrid * kGrid> colors;
  std::array<bool, kGrid * kGrid> flip{};
  const double t0 = rng.unit();
  // Each triangle takes one of four palette colours spaced a quarter of the ring apart.
  for (auto& c : colors) c = pal.at(t0 + 0.25 * rng.below(4));
  for (auto& f : flip) f = rng.below(2) == 1;
  cv.fill([&](int x, int y) {
    int cx = std::min(x / cell, kGrid - 1), cy = std::min(y / cell, kGrid - 1);
    int lx = x - cx * cell, ly = y - cy * cell, i = cy * kGrid + cx;
    // flip picks which diagonal splits the cell: the anti-diagonal (lx + ly < cell) or the main
    // one (lx > ly). upper picks the second colour of the cell's pair.
    bool upper = flip[i] ? lx + ly < cell : lx > ly;
    return colors[2 * i + (upper ? 1 : 0)];
  });
}

// Post pictures

void mandelbrot(Canvas& cv, Rng& rng, const Palette& pal) {
  struct View {
    double x, y, span;
  };
  static constexpr std::array<View, 6> kViews{{{-0.6, 0, 3.2},
                                               {-0.7436439, 0.1318259, 0.012},
                                               {-0.1011, 0.9563, 0.03},
                                               {-1.25066, 0.02012, 0.03},
                                               {-0.7453, 0.1127, 0.008},
                                               {0.2855, 0.0109, 0.02}}};
  // Picks one of the six fixed views; span is the width of the complex plane shown across the
  // canvas.
  const View v = kViews[static_cast<std::size_t>(rng.below(static_cast<int>(kViews.size())))];
  const int w = cv.image.Width, h = cv.image.Height, maxIter = 160;
  // step is complex-plane units per pixel. It is the same on both axes, so the picture keeps its
  // proportions.
  const double step = v.span / w, shift = rng.unit();
  cv.fill([&](int px, int py) {
    const double cr = v.x + (px - w / 2.0) * step, ci = v.y + (py - h / 2.0) * step;
    double zr = 0, zi = 0;
    int n = 0;
    // Stops once |z|^2 reaches 256, that is |z| = 16.
    for (; n < maxIter && zr * zr + zi * zi < 256; n++) {
      double t = zr * zr - zi * zi + cr;
      zi = 2 * zr * zi + ci;
      zr = t;
    }
    // Points that do not escape within 160 iterations are drawn near-black instead of from the
    // palette.
    if (n == maxIter) return Color{0.04, 0.03, 0.08};
    // Smooth count: no bands between iteration steps.
    double mu = n + 1 - std::log2(std::log2(zr * zr + zi * zi) / 2);
    // mu subtracts log2(log2(|z|^2)/2), which is log2(log2|z|): escaping with |z|^2 exactly 256
    // gives 4, then 2, so mu = n - 1. Scaled by 0.02, 50 iterations span one turn of the palette.
    return pal.at(shift + 0.02 * mu);
  });
}

void plasma(Canvas& cv, Rng& rng, const Palette& pal) {
  const double f1 = rng.range(0.004, 0.012), f2 = rng.range(0.004, 0.012),
               f3 = rng.range(0.002, 0.008), f4 = rng.range(0.01, 0.03), p1 = rng.range(0, kTau),
               p2 = rng.range(0, kTau), cx = cv.image.Width * rng.unit(),
               cy = cv.image.Height * rng.unit();
  cv.fill([&](int x, int y) {
    // Four sines each in -1..1, so v lies in -4..4 and v / 8 + 0.5 in 0..1.
    double v = std::sin(x * f1 + p1) + std::sin(y * f2 + p2) + std::sin((x + y) * f3) +
               std::sin(std::hypot(x - cx, y - cy) * f4);
    return pal.at(v / 8 + 0.5);
  });
}

void stripes(Canvas& cv, Rng& rng, const Palette& pal) {
  struct Band {
    double end;
    Color color;
  };
  std::vector<Band> bands;
  double period = 0;
  const double t0 = rng.unit();
  // Makes 4 to 8 bands. period accumulates their widths, so bands[i].end is the running sum and
  // the last end equals period.
  for (int i = 0, n = 4 + rng.below(5); i < n; i++) {
    period += rng.range(18, 110);
    bands.push_back({period, pal.at(t0 + rng.range(0, 0.6))});
  }
  const double angle = rng.range(0, kTau / 2), ca = std::cos(angle), sa = std::sin(angle);
  cv.fill([&](int x, int y) {
    // u is the coordinate along (ca, sa), wrapped by fmod. The band loop returns the first band
    // whose end lies past u.
    double u = std::fmod(x * ca + y * sa + 4 * period, period);
    for (const auto& b : bands) {
      if (u < b.end) return b.color;
    }
    return bands.back().color;
  });
}

void gradient(Canvas& cv, Rng& rng, const Palette& pal) {
  const double t0 = rng.unit();
  const Color c00 = pal.at(t0), c10 = pal.at(t0 + 0.2), c01 = pal.at(t0 + 0.45),
              c11 = pal.at(t0 + 0.7);
  const double w = cv.image.Width, h = cv.image.Height, gx = w * rng.unit(), gy = h * rng.unit(),
               glow = std::max(w, h) * rng.range(0.3, 0.6);
  cv.fill([&](int x, int y) {
    // Bilinear blend of the four corner colours, across x first and then down y.
    Color c = mix(mix(c00, c10, x / w), mix(c01, c11, x / w), y / h);
    double d = std::hypot(x - gx, y - gy) / glow;
    // A soft white glow: 35% toward white at (gx, gy), about 13% at distance glow (0.35 times
    // e^-1).
    return mix(c, Color{1, 1, 1}, 0.35 * std::exp(-d * d));
  });
}

void interference(Canvas& cv, Rng& rng, const Palette& pal) {
  struct Source {
    double x, y, f;
  };
  std::array<Source, 3> src;
  for (auto& s : src) s = {cv.image.Width * rng.unit(), cv.image.Height * rng.unit(), rng.range(0.03, 0.09)};
  const double t0 = rng.unit();
  cv.fill([&](int x, int y) {
    double v = 0;
    // Three sine waves spread from their sources. Their sum lies in -3..3, so v / 12 moves at most
    // a quarter of the palette either side of t0.
    for (const auto& s : src) v += std::sin(std::hypot(x - s.x, y - s.y) * s.f);
    return pal.at(t0 + v / 12);
  });
}

void voronoi(Canvas& cv, Rng& rng, const Palette& pal) {
  struct Site {
    double x, y;
    Color color;
  };
  // Makes 12 to 27 sites, so sites[0] below always exists.
  std::vector<Site> sites(static_cast<std::size_t>(12 + rng.below(16)));
  const double t0 = rng.unit();
  for (auto& s : sites) {
    s = {cv.image.Width * rng.unit(), cv.image.Height * rng.unit(), pal.at(t0 + rng.range(0, 0.5))};
  }
  cv.fill([&](int x, int y) {
    // d1 and d2 hold the squared distances to the nearest and second-nearest sites.
    double d1 = 1e18, d2 = 1e18;
    const Site* near = &sites[0];
    for (const auto& s : sites) {
      double d = (x - s.x) * (x - s.x) + (y - s.y) * (y - s.y);
      if (d < d1) {
        d2 = d1;
        d1 = d;
        near = &s;
      } else if (d < d2) {
        d2 = d;
      }
    }
    // Darken towards the cell's edge, where the two nearest sites are about
    // equally far; a thin dark seam marks the border.
    double edge = std::sqrt(d2) - std::sqrt(d1);
    // Differences under 2.5 px become the seam. Beyond it, the cell colour brightens from 75% to
    // full as the difference reaches 60 px.
    return edge < 2.5 ? Color{0.1, 0.1, 0.12} : scale(near->color, 0.75 + 0.25 * std::min(1.0, edge / 60));
  });
}

}  // namespace

// Hashes the bytes of text, so the same text always gives the same seed and letter case matters.
std::uint64_t SeedOf(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
  for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

std::string Avatar(std::uint64_t seed) {
  Rng rng{seed};
  // The palette takes its draws before the style choice, and every later draw depends on this
  // order. Reordering the calls changes the picture for every seed.
  Palette pal(rng);
  // Avatars are square; identicon, rings and triangles read only Width.
  Canvas cv(256, 256);
  switch (rng.below(3)) {
    case 0: identicon(cv, rng, pal); break;
    case 1: rings(cv, rng, pal); break;
    default: triangles(cv, rng, pal); break;
  }
  return png(cv);
}

std::string Banner(std::uint64_t seed) {
  // The seed is mixed with a constant, so a banner and an avatar of the same seed draw from
  // different sequences.
  Rng rng{seed ^ 0xB4A7E5ull};
  Palette pal(rng);
  Canvas cv(1500, 500);
  const double t0 = rng.unit();
  const Color top = pal.at(t0), bottom = pal.at(t0 + 0.35);
  struct Wave {
    double base, amp, freq, phase;
    Color color;
  };
  std::array<Wave, 4> waves;
  for (std::size_t i = 0; i < waves.size(); i++) {
    // Wave baselines sit at 175, 250, 325 and 400 px of the 500 px height, with later waves lower.
    waves[i] = {500 * (0.35 + 0.15 * static_cast<double>(i)), rng.range(15, 60), rng.range(0.002, 0.01),
                rng.range(0, kTau), pal.at(t0 + 0.5 + 0.1 * static_cast<double>(i))};
  }
  // Crest heights are computed once per column and wave (1500 by 4 values) instead of once per
  // pixel.
  std::vector<double> crest(1500 * waves.size());
  for (int x = 0; x < 1500; x++) {
    for (std::size_t i = 0; i < waves.size(); i++) {
      const Wave& w = waves[i];
      crest[x * waves.size() + i] = w.base + w.amp * std::sin(x * w.freq + w.phase);
    }
  }
  cv.fill([&](int x, int y) {
    Color c = mix(top, bottom, y / 500.0);
    for (std::size_t i = 0; i < waves.size(); i++) {
      // Below a crest, the colour moves 45% toward that wave's colour. Lower pixels pass more
      // crests and are blended again each time.
      if (y > crest[x * waves.size() + i]) c = mix(c, waves[i].color, 0.45);
    }
    return c;
  });
  return jpeg(cv);
}

std::string Picture(PictureKind kind, std::uint64_t seed) {
  // Mixing the kind into the seed gives each kind its own sequence for the same seed.
  Rng rng{seed ^ (0x9C7u + static_cast<std::uint64_t>(kind))};
  Palette pal(rng);
  static constexpr std::array<std::pair<int, int>, 3> kSizes{{{1200, 800}, {900, 900}, {720, 960}}};
  // The size is drawn after the palette and before the picture's own draws.
  auto [w, h] = kSizes[static_cast<std::size_t>(rng.below(3))];
  Canvas cv(w, h);
  switch (kind) {
    case PictureKind::Mandelbrot: mandelbrot(cv, rng, pal); break;
    case PictureKind::Plasma: plasma(cv, rng, pal); break;
    case PictureKind::Stripes: stripes(cv, rng, pal); break;
    case PictureKind::Gradient: gradient(cv, rng, pal); break;
    // PictureKind::Rings draws the interference pattern.
    case PictureKind::Rings: interference(cv, rng, pal); break;
    case PictureKind::Voronoi: voronoi(cv, rng, pal); break;
  }
  return jpeg(cv);
}

}  // namespace quoll::server::media
