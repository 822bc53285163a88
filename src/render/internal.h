// Helpers shared by the renderers' source files.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "render/image.h"

namespace quoll::render::detail {

// Appends a non-negative number in decimal: the escape sequences are built
// byte by byte in inner loops, where std::to_string would allocate each time.
inline void appendInt(std::string& s, int v) {
  char buf[12];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  while (n > 0) s += buf[--n];
}

// The Sixel encoder's palette search: for each query the index of the
// nearest colour, the lowest among equals. Channels in quarter levels, 0 to
// 1020; at most 255 colours.
std::vector<std::size_t> nearestColours(const std::vector<std::array<int, 3>>& colours,
                                        const std::vector<std::array<int, 3>>& queries);

// Catmull-Rom scaling to exactly width x height (both at least 1).
Image resizeCatmullRom(const Image& src, int width, int height);

}  // namespace quoll::render::detail
