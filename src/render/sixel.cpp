// Our Sixel encoder. A palette of at most 255 colours is taken from the
// picture (its own colours when it has that few, otherwise median cut over a
// 15-bit histogram, refined by a round of k-means), pixels are mapped to
// it with Floyd-Steinberg error diffusion, and fully transparent pixels are
// never painted, so the terminal's background shows through them.
//
// Video playback encodes one frame after another, so the encoder's large
// working arrays live per thread between calls: fresh pages for every frame
// cost more than the encoding itself.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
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

// ---- Nearest colour ----

// The nearest of at most 255 colours (the lowest index among equals) to the
// centre of each cell of the 32 x 32 x 32 histogram, worked out a box of
// 4 x 4 x 4 cells at a time when one of them is first asked for, and kept.
// A box lists the entries that can be nearest to some point inside it:
// those whose least distance to the box is no more than the smallest
// greatest distance of any entry. For a palette spread over a picture's
// colours that leaves about a dozen to compare for its 64 cells.
//
// Colours are counted in quarter levels (0 to 1020): whole levels stay
// exact, and the palette's centres keep a fine enough position.
class Nearest {
 public:
  using Point = std::array<int, 3>;
  static constexpr int kScale = 4;

  // The memo holds the answer of each cell, kClear until known.
  Nearest(const std::vector<Point>& points, std::vector<std::uint8_t>& memo)
      : count_(std::min(points.size(), kLanes)), memo_(memo) {
    // Unused lanes lie far away: never nearer, never the bound.
    for (auto& c : channel_) c.fill(20000);
    for (std::size_t i = 0; i < count_; i++) {
      for (std::size_t k = 0; k < 3; k++) channel_[k][i] = static_cast<float>(points[i][k]);
    }
    memo_.assign(std::size_t{1} << 15, kClear);
  }

  // A cell: 5 bits a channel, red highest.
  std::uint8_t operator()(std::size_t cell) {
    // The box: the top 3 bits of each channel.
    if (memo_[cell] == kClear && count_ > 0) fill((cell >> 12) << 6 | (cell >> 7 & 7) << 3 | (cell >> 2 & 7));
    return memo_[cell] == kClear ? 0 : memo_[cell];
  }

 private:
  static constexpr std::size_t kLanes = 256;
  static constexpr int kCell = 8 * kScale;  // a cell's side
  static constexpr int kBox = 4 * kCell;    // a box's side

  // The box of 8 x 8 x 8: its candidates, then the nearest of them for each
  // of its cells. The loops run over fixed counts and without branches, so
  // they vectorise; in floats, where every distance here is a whole number
  // (or a half) well below 2^24, so exact.
  void fill(std::size_t box) {
    const int at[3] = {static_cast<int>(box >> 6), static_cast<int>(box >> 3 & 7), static_cast<int>(box & 7)};
    std::array<float, kLanes> least{}, most{};
    for (std::size_t k = 0; k < 3; k++) {
      const float half = (kBox - 1) / 2.0f, middle = static_cast<float>(at[k] * kBox) + half;
      const float* v = channel_[k].data();
      for (std::size_t i = 0; i < kLanes; i++) {
        const float beyond = std::fabs(v[i] - middle) - half;  // outside the box when positive
        const float near = (beyond + std::fabs(beyond)) / 2;
        const float far = beyond + 2 * half;
        least[i] += near * near;
        most[i] += far * far;
      }
    }
    float bound = most[0];
    for (std::size_t i = 1; i < kLanes; i++) bound = std::min(bound, most[i]);

    // The cells' centres, and the least key of each: the distance and the
    // index in one number, so the least is the nearest entry and the lowest
    // index among equals.
    std::array<float, 64> centre[3];
    for (std::size_t c = 0; c < 64; c++) {
      centre[0][c] = static_cast<float>(at[0] * kBox + static_cast<int>(c >> 4) * kCell + kCell / 2);
      centre[1][c] = static_cast<float>(at[1] * kBox + static_cast<int>(c >> 2 & 3) * kCell + kCell / 2);
      centre[2][c] = static_cast<float>(at[2] * kBox + static_cast<int>(c & 3) * kCell + kCell / 2);
    }
    std::array<std::int32_t, 64> key;
    key.fill(std::numeric_limits<std::int32_t>::max());
    for (std::size_t i = 0; i < count_; i++) {
      if (least[i] > bound) continue;
      const float r = channel_[0][i], g = channel_[1][i], b = channel_[2][i];
      const auto index = static_cast<std::int32_t>(i);
      for (std::size_t c = 0; c < 64; c++) {
        const float d0 = centre[0][c] - r, d1 = centre[1][c] - g, d2 = centre[2][c] - b;
        const auto d = static_cast<std::int32_t>(d0 * d0 + d1 * d1 + d2 * d2);
        key[c] = std::min(key[c], d << 8 | index);
      }
    }
    for (std::size_t c = 0; c < 64; c++) {
      const std::size_t cell = (static_cast<std::size_t>(at[0]) * 4 + (c >> 4)) << 10 |
                               (static_cast<std::size_t>(at[1]) * 4 + (c >> 2 & 3)) << 5 |
                               (static_cast<std::size_t>(at[2]) * 4 + (c & 3));
      memo_[cell] = static_cast<std::uint8_t>(key[c] & 0xFF);
    }
  }

  std::size_t count_;
  std::array<std::array<float, kLanes>, 3> channel_;
  std::vector<std::uint8_t>& memo_;
};

// ---- Palette ----

// A level from 0 to 255 in the quarter levels of Nearest.
int quarters(double v) { return static_cast<int>(v * Nearest::kScale + 0.5); }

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

// The encoder's working arrays, reused from one call to the next.
struct Workspace {
  std::vector<std::array<std::uint32_t, 4>> dense;  // histogram cell -> pixels, sums
  std::vector<std::uint32_t> cellOf;  // histogram cell -> bin, or none
  std::vector<Bin> bins;
  std::vector<std::uint8_t> memo;     // histogram cell -> palette entry, or kClear
  std::vector<std::uint8_t> idx;      // palette entry of each pixel
  std::vector<int> errors;            // diffused errors of three rows
  std::vector<std::uint8_t> bits;     // sixel bits of each colour in a band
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

std::vector<Colour> medianCut(const Image& img, Workspace& ws) {
  std::vector<std::uint32_t>& cellOf = ws.cellOf;
  cellOf.assign(32768, 0xFFFFFFFF);
  std::vector<Bin>& bins = ws.bins;
  bins.clear();
  // Counted first in a dense table of 32-bit totals, one place a pixel
  // touches, then moved into the bins; in parts of 2^24 pixels, so that no
  // total can overflow.
  std::vector<std::array<std::uint32_t, 4>>& dense = ws.dense;
  dense.assign(32768, {0, 0, 0, 0});
  constexpr std::size_t kPart = std::size_t{1} << 24;
  const std::size_t n = img.Pixels.size() / 4;
  for (std::size_t start = 0; start < n; start += kPart) {
    const std::uint8_t* p = img.Pixels.data() + start * 4;
    for (std::size_t i = start, end = std::min(n, start + kPart); i < end; i++, p += 4) {
      if (p[3] == 0) continue;
      auto& d = dense[static_cast<std::size_t>(((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[2] >> 3))];
      d[0]++;
      d[1] += p[0];
      d[2] += p[1];
      d[3] += p[2];
    }
    for (std::size_t key = 0; key < dense.size(); key++) {
      auto& d = dense[key];
      if (d[0] == 0) continue;
      std::uint32_t& slot = cellOf[key];
      if (slot == 0xFFFFFFFF) {
        slot = static_cast<std::uint32_t>(bins.size());
        const int q = static_cast<int>(key);
        bins.push_back({{q >> 10, q >> 5 & 31, q & 31}});
      }
      Bin& b = bins[slot];
      b.count += d[0];
      for (std::size_t k = 0; k < 3; k++) b.sum[k] += d[k + 1];
      d = {0, 0, 0, 0};
    }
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
    // Cut across the longest side at the last cell boundary that leaves
    // the lower part no more than half the pixels, and at least one cell.
    const auto first = bins.begin() + static_cast<std::ptrdiff_t>(c.begin);
    const auto last = bins.begin() + static_cast<std::ptrdiff_t>(c.end);
    std::array<std::uint64_t, 32> along{};
    for (auto b = first; b != last; ++b) along[static_cast<std::size_t>(b->q[c.axis])] += b->count;
    int lo = 0;
    while (along[static_cast<std::size_t>(lo)] == 0) lo++;
    int at = lo + 1;
    std::uint64_t below = along[static_cast<std::size_t>(lo)];
    for (int t = lo + 1; t <= lo + c.range && below * 2 <= c.count; t++) {
      at = t;
      below += along[static_cast<std::size_t>(t)];
    }
    const auto mid = std::partition(first, last, [&](const Bin& b) { return b.q[c.axis] < at; });
    cuts[best] = measure(bins, c.begin, static_cast<std::size_t>(mid - bins.begin()));
    cuts.push_back(measure(bins, static_cast<std::size_t>(mid - bins.begin()), c.end));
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
  // pixels that actually choose it (a cell goes with its centre, as pixels
  // do when mapped). One round gives most of the gain.
  constexpr int kRounds = 1;
  std::vector<std::array<double, 4>> acc(centre.size());
  for (int round = 0; round < kRounds; round++) {
    std::fill(acc.begin(), acc.end(), std::array<double, 4>{0, 0, 0, 0});
    std::vector<Nearest::Point> points;
    for (const auto& c : centre) {
      points.push_back({quarters(c[0]), quarters(c[1]), quarters(c[2])});
    }
    Nearest nearestOf(points, ws.memo);
    for (const Bin& b : bins) {
      const std::size_t nearest = nearestOf(static_cast<std::size_t>(b.q[0] << 10 | b.q[1] << 5 | b.q[2]));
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

// The palette in quarter levels, for Nearest.
std::vector<Nearest::Point> quarterPoints(const std::vector<Colour>& palette) {
  std::vector<Nearest::Point> p;
  for (const Colour& c : palette) {
    p.push_back({c.r * Nearest::kScale, c.g * Nearest::kScale, c.b * Nearest::kScale});
  }
  return p;
}

// Floyd-Steinberg: each pixel's error goes 7/16 right, 3/16 down-left,
// 5/16 down, 1/16 down-right. Transparent pixels neither take nor pass on error.
//
// Each pixel waits for the one before it, a long chain of dependent steps,
// so rows go in groups: each runs two pixels behind the one above, by when
// all the error it takes from there has arrived, and the processor works on
// their chains at once. The result is the same as one row after the other.
void diffuse(const Image& img, const std::vector<Colour>& palette, Workspace& ws) {
  // The three channels of a pixel side by side in one vector, a fourth
  // left at zero: each step works on all of them at once.
  using Vec = int __attribute__((vector_size(16)));
  auto load = [](const int* p) {
    Vec v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  auto store = [](int* p, Vec v) { std::memcpy(p, &v, sizeof v); };

  constexpr int kGroup = 2;  // more rows at once gain nothing measurable
  const int w = img.Width, h = img.Height;
  const std::size_t uw = static_cast<std::size_t>(w);
  std::vector<std::uint8_t>& idx = ws.idx;
  idx.assign(uw * static_cast<std::size_t>(h), kClear);
  // Each pixel takes the entry nearest the centre of its histogram cell.
  Nearest nearest(quarterPoints(palette), ws.memo);
  std::vector<Vec> colours;
  for (const Colour& c : palette) colours.push_back(Vec{c.r, c.g, c.b, 0});
  // Errors in sixteenths for the rows of a group and the one below it, with
  // a pixel of margin each side.
  const std::size_t span = (uw + 2) * 4;
  ws.errors.assign(span * (kGroup + 1), 0);

  struct Row {
    const std::uint8_t* pixels;
    std::uint8_t* out;
    const int* in;  // the error that comes from above
    int* down;      // the error this row passes below
    Vec carry;      // the error passed right
  };
  auto step = [&](Row& r, int x) {
    const std::uint8_t* p = r.pixels + static_cast<std::size_t>(x) * 4;
    if (p[3] == 0) {
      r.carry = Vec{0, 0, 0, 0};
      return;
    }
    const Vec px{p[0], p[1], p[2], 0};
    Vec v = px + (load(r.in + static_cast<std::size_t>(x + 1) * 4) + r.carry + 8) / 16;
    v = v < 0 ? 0 : v;
    v = v > 255 ? 255 : v;
    const auto cell = static_cast<std::size_t>((v[0] >> 3) << 10 | (v[1] >> 3) << 5 | (v[2] >> 3));
    const std::uint8_t i = nearest(cell);
    r.out[x] = i;
    const Vec err = v - colours[i];
    r.carry = err * 7;
    int* below = r.down + static_cast<std::size_t>(x + 1) * 4;
    store(below - 4, load(below - 4) + err * 3);
    store(below, load(below) + err * 5);
    store(below + 4, load(below + 4) + err);
  };

  for (int y0 = 0; y0 < h; y0 += kGroup) {
    const int n = std::min(kGroup, h - y0);
    // The first row's error came with the last group; the rest start clear.
    int* const errors = ws.errors.data();
    std::copy(errors + span * kGroup, errors + span * (kGroup + 1), errors);
    std::fill(errors + span, errors + span * (kGroup + 1), 0);
    Row rows[kGroup];
    for (int j = 0; j < n; j++) {
      const std::size_t y = static_cast<std::size_t>(y0 + j);
      rows[j] = {img.At(0, y0 + j), &idx[y * uw], errors + span * static_cast<std::size_t>(j),
                 errors + span * static_cast<std::size_t>(j + 1), Vec{0, 0, 0, 0}};
    }
    for (int x = 0; x < w + 2 * (n - 1); x++) {
      for (int j = 0; j < n; j++) {
        const int at = x - 2 * j;
        if (at >= 0 && at < w) step(rows[j], at);
      }
    }
  }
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
                   int w, int h, bool transparent, std::size_t room, std::vector<std::uint8_t>& bits) {
  std::string out;
  out.reserve(room);
  out += transparent ? "\x1bP0;1;8q" : "\x1bP0;0;8q";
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
  bits.assign(palette.size() * uw, 0);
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

namespace detail {

std::vector<std::uint8_t> nearestOfCells(const std::vector<std::array<int, 3>>& colours) {
  std::vector<std::uint8_t> memo;
  Nearest nearest(colours, memo);
  std::vector<std::uint8_t> found;
  for (std::size_t cell = 0; cell < (std::size_t{1} << 15); cell++) found.push_back(nearest(cell));
  return found;
}

}  // namespace detail

std::string EncodeSixel(const Image& image) {
  if (image.Empty()) return {};
  thread_local Workspace ws;
  const bool transparent = HasTransparent(image);
  const std::size_t pixels =
      static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height);
  std::vector<Colour> palette;
  std::unordered_map<std::uint32_t, std::uint8_t> exact;
  std::size_t room = 0;
  if (exactPalette(image, palette, exact)) {
    // Few colours: each pixel is its own colour, no dithering needed.
    ws.idx.assign(pixels, kClear);
    const std::uint8_t* p = image.Pixels.data();
    for (std::size_t i = 0; i < pixels; i++, p += 4) {
      if (p[3] == 0) continue;
      ws.idx[i] = exact[(std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]];
    }
  } else {
    palette = medianCut(image, ws);
    diffuse(image, palette, ws);
    // A dithered picture takes about a byte a pixel: one allocation.
    room = palette.size() * 20 + pixels;
  }
  return sixels(ws.idx, palette, image.Width, image.Height, transparent, room, ws.bits);
}

}  // namespace quoll::render
