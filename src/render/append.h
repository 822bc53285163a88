// Number formatting for the escape sequences that renderers build byte by
// byte in their inner loops, where std::to_string would allocate each time.
#pragma once

#include <string>

namespace quoll::render::detail {

// Appends a non-negative number in decimal.
inline void appendInt(std::string& s, int v) {
  char buf[12];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  while (n > 0) s += buf[--n];
}

}  // namespace quoll::render::detail
