// Catmull-Rom resampling in fixed point: the cubic kernel of support 2,
// widened by the reduction factor when shrinking so that every source pixel
// counts, applied in two passes (columns, then rows). Weights are integers
// of 14 bits; the pass between keeps 6 bits below the unit so the rounding
// of the first pass does not show. Transparent pixels are weighed by their
// alpha, so their hidden colour does not bleed into the edges.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "render/internal.h"

namespace quoll::render::detail {
namespace {

constexpr int kWeightBits = 14;
constexpr int kMidBits = 6;

double catmullRom(double x) {
  x = std::fabs(x);
  if (x < 1) return (1.5 * x - 2.5) * x * x + 1;
  if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
  return 0;
}

// For each destination index, the first source index and the weights of the
// source pixels from there on (edges clamped into the picture).
struct Taps {
  std::vector<int> start;
  std::vector<int> count;
  std::vector<std::int32_t> weights;  // `stride` a destination index
  int stride = 0;
};

Taps taps(int src, int dst) {
  const double scale = static_cast<double>(src) / dst;
  const double widen = std::max(scale, 1.0);
  const double radius = 2 * widen;
  Taps t;
  t.stride = static_cast<int>(std::ceil(radius)) * 2 + 2;
  t.start.resize(static_cast<std::size_t>(dst));
  t.count.resize(static_cast<std::size_t>(dst));
  t.weights.assign(static_cast<std::size_t>(dst) * static_cast<std::size_t>(t.stride), 0);
  std::vector<double> w(static_cast<std::size_t>(t.stride));
  for (int i = 0; i < dst; i++) {
    const double centre = (i + 0.5) * scale - 0.5;
    int lo = static_cast<int>(std::floor(centre - radius)) + 1;
    int hi = static_cast<int>(std::ceil(centre + radius)) - 1;
    // Source pixels beyond the edges repeat the edge: their weight goes to it.
    int first = std::clamp(lo, 0, src - 1), last = std::clamp(hi, 0, src - 1);
    std::fill(w.begin(), w.end(), 0.0);
    double sum = 0;
    for (int j = lo; j <= hi; j++) {
      double k = catmullRom((j - centre) / widen);
      w[static_cast<std::size_t>(std::clamp(j, 0, src - 1) - first)] += k;
      sum += k;
    }
    int n = last - first + 1;
    // Integer weights that add up to exactly one: the rounding error goes
    // to the largest weight.
    std::int32_t* out = &t.weights[static_cast<std::size_t>(i) * static_cast<std::size_t>(t.stride)];
    std::int32_t total = 0;
    int biggest = 0;
    for (int j = 0; j < n; j++) {
      out[j] = static_cast<std::int32_t>(std::lround(w[static_cast<std::size_t>(j)] / sum * (1 << kWeightBits)));
      total += out[j];
      if (out[j] > out[biggest]) biggest = j;
    }
    out[biggest] += (1 << kWeightBits) - total;
    t.start[static_cast<std::size_t>(i)] = first;
    t.count[static_cast<std::size_t>(i)] = n;
  }
  return t;
}

}  // namespace

Image resizeCatmullRom(const Image& src, int width, int height) {
  const bool alpha = HasAlpha(src);
  // Colours weighed by alpha (premultiplied) while filtering.
  std::vector<std::uint8_t> premul;
  const std::uint8_t* in = src.Pixels.data();
  if (alpha) {
    premul = src.Pixels;
    for (std::size_t i = 0; i < premul.size(); i += 4) {
      unsigned a = premul[i + 3];
      for (int k = 0; k < 3; k++) premul[i + k] = static_cast<std::uint8_t>((premul[i + k] * a + 127) / 255);
    }
    in = premul.data();
  }

  const Taps tx = taps(src.Width, width), ty = taps(src.Height, height);
  // Columns first: each destination row is a weighted sum of whole source
  // rows, a loop the compiler vectorises; the rows pass then works on the
  // fewer rows left.
  const std::size_t srcW = static_cast<std::size_t>(src.Width) * 4;
  std::vector<std::int16_t> mid(static_cast<std::size_t>(height) * srcW);
  std::vector<std::int32_t> acc(srcW);
  constexpr int kDown = kWeightBits - kMidBits;
  for (int y = 0; y < height; y++) {
    std::fill(acc.begin(), acc.end(), 0);
    const std::int32_t* w = &ty.weights[static_cast<std::size_t>(y) * static_cast<std::size_t>(ty.stride)];
    const int first = ty.start[static_cast<std::size_t>(y)];
    // Restricted pointers: bytes may alias anything, and without the promise
    // the compiler will not vectorise these loops.
    std::int32_t* __restrict a = acc.data();
    for (int j = 0, n = ty.count[static_cast<std::size_t>(y)]; j < n; j++) {
      const std::uint8_t* __restrict row = in + static_cast<std::size_t>(first + j) * srcW;
      const std::int32_t wj = w[j];
      for (std::size_t i = 0; i < srcW; i++) a[i] += wj * row[i];
    }
    std::int16_t* __restrict out = &mid[static_cast<std::size_t>(y) * srcW];
    for (std::size_t i = 0; i < srcW; i++) {
      out[i] = static_cast<std::int16_t>((a[i] + (1 << (kDown - 1))) >> kDown);
    }
  }

  Image dst = Image::Blank(width, height);
  constexpr int kShift = kWeightBits + kMidBits;
  for (int y = 0; y < height; y++) {
    const std::int16_t* row = &mid[static_cast<std::size_t>(y) * srcW];
    std::uint8_t* out = dst.At(0, y);
    for (int x = 0; x < width; x++, out += 4) {
      const std::int32_t* w = &tx.weights[static_cast<std::size_t>(x) * static_cast<std::size_t>(tx.stride)];
      const std::int16_t* p = row + static_cast<std::size_t>(tx.start[static_cast<std::size_t>(x)]) * 4;
      std::int32_t a[4] = {0, 0, 0, 0};
      for (int j = 0, n = tx.count[static_cast<std::size_t>(x)]; j < n; j++, p += 4) {
        for (int k = 0; k < 4; k++) a[k] += w[j] * p[k];
      }
      for (int k = 0; k < 4; k++) {
        out[k] = static_cast<std::uint8_t>(std::clamp((a[k] + (1 << (kShift - 1))) >> kShift, 0, 255));
      }
      if (alpha) {
        // Back to straight colour; a colour cannot be brighter than its alpha.
        unsigned al = out[3];
        for (int k = 0; k < 3; k++) {
          out[k] = al == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (out[k] * 255u + al / 2) / al));
        }
      }
    }
  }
  return dst;
}

}  // namespace quoll::render::detail
