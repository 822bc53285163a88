// Our Sixel encoder. A palette of at most 255 colours is taken from the
// picture (its own colours when it has that few, otherwise median cut over a
// 15-bit histogram, refined by a round of k-means), pixels are mapped to
// it with Floyd-Steinberg error diffusion, and fully transparent pixels are
// never painted, so the terminal's background shows through them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>

#include "render/internal.h"
#include "render/render.h"

namespace quoll::render {
namespace {

using detail::appendInt;

constexpr std::uint8_t kClear = 255;  // the index of unpainted pixels
constexpr int kMaxColours = 255;

struct Colour {
  int r = 0, g = 0, b = 0;
};

// ---- Palette ----

// The picture's own colours when there are at most 255 of them.
bool exactPalette(const Image& img, std::vector<Colour>& palette,
                  std::unordered_map<std::uint32_t, std::uint8_t>& index) {
  const std::uint8_t* p = img.Pixels.data();
  std::uint32_t last = 0xFFFFFFFF;
  for (std::size_t i = 0, n = img.Pixels.size() / 4; i < n; i++, p += 4) {
    if (p[3] == 0) continue;
    std::uint32_t key = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    if (key == last) continue;
    last = key;
    if (index.count(key)) continue;
    if (index.size() == kMaxColours) return false;
    index.emplace(key, static_cast<std::uint8_t>(index.size()));
    palette.push_back({p[0], p[1], p[2]});
  }
  return true;
}

// One occupied cell of the 32 x 32 x 32 histogram.
struct Bin {
  std::array<int, 3> q;  // the cell, 5 bits a channel
  std::uint64_t count = 0;
  std::uint64_t sum[3] = {0, 0, 0};
};

struct Cut {
  std::size_t begin, end;  // bins[begin, end)
  std::uint64_t count;
  int axis, range;         // the longest side and its length in cells
};

Cut measure(const std::vector<Bin>& bins, std::size_t begin, std::size_t end) {
  Cut c{begin, end, 0, 0, 0};
  std::array<int, 3> lo{31, 31, 31}, hi{0, 0, 0};
  for (std::size_t i = begin; i < end; i++) {
    c.count += bins[i].count;
    for (int k = 0; k < 3; k++) {
      lo[k] = std::min(lo[k], bins[i].q[k]);
      hi[k] = std::max(hi[k], bins[i].q[k]);
    }
  }
  for (int k = 0; k < 3; k++) {
    if (hi[k] - lo[k] > c.range) {
      c.range = hi[k] - lo[k];
      c.axis = k;
    }
  }
  return c;
}

std::vector<Colour> medianCut(const Image& img) {
  std::vector<std::uint32_t> cellOf(32768, 0xFFFFFFFF);
  std::vector<Bin> bins;
  const std::uint8_t* p = img.Pixels.data();
  for (std::size_t i = 0, n = img.Pixels.size() / 4; i < n; i++, p += 4) {
    if (p[3] == 0) continue;
    int key = ((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[2] >> 3);
    std::uint32_t& slot = cellOf[static_cast<std::size_t>(key)];
    if (slot == 0xFFFFFFFF) {
      slot = static_cast<std::uint32_t>(bins.size());
      bins.push_back({{p[0] >> 3, p[1] >> 3, p[2] >> 3}});
    }
    Bin& b = bins[slot];
    b.count++;
    b.sum[0] += p[0];
    b.sum[1] += p[1];
    b.sum[2] += p[2];
  }
  if (bins.empty()) return {};

  // Split the box that is most populous times longest until there are
  // enough boxes or none can be split.
  std::vector<Cut> cuts{measure(bins, 0, bins.size())};
  while (cuts.size() < static_cast<std::size_t>(kMaxColours)) {
    std::size_t best = cuts.size();
    double bestScore = 0;
    for (std::size_t i = 0; i < cuts.size(); i++) {
      double score = static_cast<double>(cuts[i].count) * cuts[i].range;
      if (cuts[i].range > 0 && score > bestScore) {
        bestScore = score;
        best = i;
      }
    }
    if (best == cuts.size()) break;
    Cut c = cuts[best];
    std::sort(bins.begin() + static_cast<std::ptrdiff_t>(c.begin),
              bins.begin() + static_cast<std::ptrdiff_t>(c.end),
              [axis = c.axis](const Bin& a, const Bin& b) { return a.q[axis] < b.q[axis]; });
    std::uint64_t half = c.count / 2, seen = 0;
    std::size_t mid = c.begin;
    while (mid < c.end - 1 && seen + bins[mid].count <= half) seen += bins[mid++].count;
    if (mid == c.begin) mid++;  // both halves keep at least one cell
    cuts[best] = measure(bins, c.begin, mid);
    cuts.push_back(measure(bins, mid, c.end));
  }

  std::vector<Colour> palette;
  std::vector<std::array<double, 3>> centre;
  for (const Cut& c : cuts) {
    std::array<double, 3> s{0, 0, 0};
    for (std::size_t i = c.begin; i < c.end; i++) {
      for (int k = 0; k < 3; k++) s[k] += static_cast<double>(bins[i].sum[k]);
    }
    for (auto& v : s) v /= static_cast<double>(c.count);
    centre.push_back(s);
  }

  // Rounds of k-means over the cells move each colour to the middle of the
  // pixels that actually choose it. One round gives most of the gain.
  constexpr int kRounds = 1;
  std::vector<std::array<double, 4>> acc(centre.size());
  for (int round = 0; round < kRounds; round++) {
    std::fill(acc.begin(), acc.end(), std::array<double, 4>{0, 0, 0, 0});
    for (const Bin& b : bins) {
      double m[3];
      for (int k = 0; k < 3; k++) m[k] = static_cast<double>(b.sum[k]) / static_cast<double>(b.count);
      std::size_t nearest = 0;
      double bestDist = 1e18;
      for (std::size_t j = 0; j < centre.size(); j++) {
        double d0 = centre[j][0] - m[0], d1 = centre[j][1] - m[1], d2 = centre[j][2] - m[2];
        double d = d0 * d0 + d1 * d1 + d2 * d2;
        if (d < bestDist) {
          bestDist = d;
          nearest = j;
        }
      }
      for (int k = 0; k < 3; k++) acc[nearest][k] += static_cast<double>(b.sum[k]);
      acc[nearest][3] += static_cast<double>(b.count);
    }
    for (std::size_t j = 0; j < centre.size(); j++) {
      if (acc[j][3] > 0) {
        for (int k = 0; k < 3; k++) centre[j][k] = acc[j][k] / acc[j][3];
      }
    }
  }
  for (const auto& c : centre) {
    palette.push_back({static_cast<int>(c[0] + 0.5), static_cast<int>(c[1] + 0.5),
                       static_cast<int>(c[2] + 0.5)});
  }
  return palette;
}

// ---- Mapping ----

// The nearest palette entry of a colour, remembered per cell of 5 bits a
// channel (the cell's centre decides) so each cell is searched once.
class Nearest {
 public:
  explicit Nearest(const std::vector<Colour>& palette) : palette_(palette), memo_(1 << 15, -1) {}
  std::uint8_t operator()(int r, int g, int b) {
    int key = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    std::int16_t& m = memo_[static_cast<std::size_t>(key)];
    if (m < 0) m = search(((r >> 3) << 3) + 4, ((g >> 3) << 3) + 4, ((b >> 3) << 3) + 4);
    return static_cast<std::uint8_t>(m);
  }

 private:
  std::int16_t search(int r, int g, int b) const {
    int best = 0, bestDist = 1 << 30;
    for (std::size_t i = 0; i < palette_.size(); i++) {
      int dr = palette_[i].r - r, dg = palette_[i].g - g, db = palette_[i].b - b;
      int d = dr * dr + dg * dg + db * db;
      if (d < bestDist) {
        bestDist = d;
        best = static_cast<int>(i);
      }
    }
    return static_cast<std::int16_t>(best);
  }
  const std::vector<Colour>& palette_;
  std::vector<std::int16_t> memo_;
};

// Floyd-Steinberg: each pixel's error goes 7/16 right, 3/16 down-left,
// 5/16 down, 1/16 down-right. Transparent pixels neither take nor pass on error.
std::vector<std::uint8_t> diffuse(const Image& img, const std::vector<Colour>& palette) {
  const int w = img.Width, h = img.Height;
  std::vector<std::uint8_t> idx(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), kClear);
  Nearest nearest(palette);
  // Errors in sixteenths, for this row and the next, with a pixel of margin each side.
  std::vector<int> cur(static_cast<std::size_t>(w + 2) * 3, 0), next(cur.size(), 0);
  for (int y = 0; y < h; y++) {
    std::fill(next.begin(), next.end(), 0);
    const std::uint8_t* p = img.At(0, y);
    std::uint8_t* out = &idx[static_cast<std::size_t>(y) * static_cast<std::size_t>(w)];
    for (int x = 0; x < w; x++, p += 4) {
      if (p[3] == 0) continue;
      int* e = &cur[static_cast<std::size_t>(x + 1) * 3];
      int v[3];
      for (int k = 0; k < 3; k++) v[k] = std::clamp(p[k] + (e[k] + 8) / 16, 0, 255);
      std::uint8_t i = nearest(v[0], v[1], v[2]);
      out[x] = i;
      const Colour& c = palette[i];
      int err[3] = {v[0] - c.r, v[1] - c.g, v[2] - c.b};
      int* right = e + 3;
      int* below = &next[static_cast<std::size_t>(x + 1) * 3];
      for (int k = 0; k < 3; k++) {
        right[k] += err[k] * 7;
        below[k - 3] += err[k] * 3;
        below[k] += err[k] * 5;
        below[k + 3] += err[k];
      }
    }
    std::swap(cur, next);
  }
  return idx;
}

// ---- Output ----

// A run of one sixel character: repeated up to three times, "!n" beyond.
void appendRun(std::string& s, char ch, int n) {
  if (n > 3) {
    s += '!';
    appendInt(s, n);
    s += ch;
  } else {
    s.append(static_cast<std::size_t>(n), ch);
  }
}

std::string sixels(const std::vector<std::uint8_t>& idx, const std::vector<Colour>& palette,
                   int w, int h, bool transparent) {
  std::string out = transparent ? "\x1bP0;1;8q" : "\x1bP0;0;8q";
  out += "\"1;1;";
  appendInt(out, w);
  out += ';';
  appendInt(out, h);
  for (std::size_t i = 0; i < palette.size(); i++) {
    out += '#';
    appendInt(out, static_cast<int>(i));
    out += ";2;";
    appendInt(out, (palette[i].r * 100 + 127) / 255);
    out += ';';
    appendInt(out, (palette[i].g * 100 + 127) / 255);
    out += ';';
    appendInt(out, (palette[i].b * 100 + 127) / 255);
  }

  // Per band of six rows: each colour's bits by column, and the span of
  // columns it touches, so a colour is written only where it occurs.
  const std::size_t uw = static_cast<std::size_t>(w);
  std::vector<std::uint8_t> bits(palette.size() * uw, 0);
  std::vector<int> lo(palette.size()), hi(palette.size());
  std::vector<bool> used(palette.size(), false);
  std::vector<std::uint8_t> order;
  for (int y0 = 0; y0 < h; y0 += 6) {
    order.clear();
    const int band = std::min(6, h - y0);
    for (int r = 0; r < band; r++) {
      const std::uint8_t* row = &idx[static_cast<std::size_t>(y0 + r) * uw];
      for (int x = 0; x < w; x++) {
        std::uint8_t c = row[x];
        if (c == kClear) continue;
        if (!used[c]) {
          used[c] = true;
          lo[c] = hi[c] = x;
          order.push_back(c);
        }
        lo[c] = std::min(lo[c], x);
        hi[c] = std::max(hi[c], x);
        bits[c * uw + static_cast<std::size_t>(x)] |= static_cast<std::uint8_t>(1 << r);
      }
    }
    for (std::size_t n = 0; n < order.size(); n++) {
      std::uint8_t c = order[n];
      if (n > 0) out += '$';
      out += '#';
      appendInt(out, c);
      appendRun(out, '?', lo[c]);
      std::uint8_t* b = &bits[c * uw];
      char run = static_cast<char>('?' + b[lo[c]]);
      int count = 0;
      for (int x = lo[c]; x <= hi[c]; x++) {
        char ch = static_cast<char>('?' + b[x]);
        b[x] = 0;
        if (ch == run) {
          count++;
        } else {
          appendRun(out, run, count);
          run = ch;
          count = 1;
        }
      }
      appendRun(out, run, count);
      used[c] = false;
    }
    if (y0 + 6 < h) out += '-';
  }
  out += "\x1b\\";
  return out;
}

}  // namespace

std::string EncodeSixel(const Image& image) {
  if (image.Empty()) return {};
  const bool transparent = HasTransparent(image);
  std::vector<Colour> palette;
  std::unordered_map<std::uint32_t, std::uint8_t> exact;
  std::vector<std::uint8_t> idx;
  if (exactPalette(image, palette, exact)) {
    // Few colours: each pixel is its own colour, no dithering needed.
    idx.assign(static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height),
               kClear);
    const std::uint8_t* p = image.Pixels.data();
    for (std::size_t i = 0; i < idx.size(); i++, p += 4) {
      if (p[3] == 0) continue;
      idx[i] = exact[(std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]];
    }
  } else {
    palette = medianCut(image);
    idx = diffuse(image, palette);
  }
  return sixels(idx, palette, image.Width, image.Height, transparent);
}

}  // namespace quoll::render
