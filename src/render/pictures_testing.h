// Pictures for tests and benchmarks, drawn by code, and the comparison of
// two pictures by their peak signal-to-noise ratio.
#pragma once

#include <cmath>
#include <limits>

#include "render/image.h"

namespace quoll::render::testing {

// Smooth colour with fine rings: enough detail that a shifted row, a lost
// column or a wrong palette shows in the comparison, and smooth enough that
// scaling keeps its look. Lines darkens every fourth row, so that a picture
// moved by one row no longer matches.
inline Image Rings(int w, int h, bool transparentCorners = false, bool lines = false) {
  Image img = Image::Blank(w, h);
  const double cx = w / 2.0, cy = h / 2.0, scale = 40.0 / std::max(w, h);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      double dx = (x - cx) * scale, dy = (y - cy) * scale;
      double d = std::sqrt(dx * dx + dy * dy);
      std::uint8_t* p = img.At(x, y);
      p[0] = static_cast<std::uint8_t>(127.5 + 127.5 * std::sin(d));
      p[1] = static_cast<std::uint8_t>(255.0 * x / std::max(w - 1, 1));
      p[2] = static_cast<std::uint8_t>(255.0 * y / std::max(h - 1, 1));
      p[3] = 255;
      if (lines && y % 4 == 0) {
        for (int k = 0; k < 3; k++) p[k] = static_cast<std::uint8_t>(p[k] / 4);
      }
      if (transparentCorners && d > 20) p[3] = 0;
    }
  }
  return img;
}

// Peak signal-to-noise ratio in dB over the colour of the pixels that are
// opaque in a; infinity for equal pictures, 0 for pictures of other sizes.
inline double PSNR(const Image& a, const Image& b) {
  if (a.Width != b.Width || a.Height != b.Height || a.Empty()) return 0;
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.Pixels.size(); i += 4) {
    if (a.Pixels[i + 3] == 0) continue;
    for (int k = 0; k < 3; k++) {
      double d = static_cast<double>(a.Pixels[i + k]) - static_cast<double>(b.Pixels[i + k]);
      sum += d * d;
    }
    n += 3;
  }
  if (n == 0) return 0;
  if (sum == 0) return std::numeric_limits<double>::infinity();
  return 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(n)));
}

}  // namespace quoll::render::testing
