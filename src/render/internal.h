// Helpers shared by the renderers' source files.
#pragma once

#include <string>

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

// Catmull-Rom scaling to exactly width x height (both at least 1).
Image resizeCatmullRom(const Image& src, int width, int height);

}  // namespace quoll::render::detail
