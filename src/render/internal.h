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

// The Sixel encoder's palette search: for each cell of 5 bits a channel
// (red << 10 | green << 5 | blue), the index of the colour nearest its
// centre, the lowest among equals. Colours in quarter levels (0 to 1020, the
// centre of cell c is at 32c + 16); at most 255 of them.
std::vector<std::uint8_t> nearestOfCells(const std::vector<std::array<int, 3>>& colours);

// Catmull-Rom scaling to exactly width x height (both at least 1).
Image resizeCatmullRom(const Image& src, int width, int height);

}  // namespace quoll::render::detail
