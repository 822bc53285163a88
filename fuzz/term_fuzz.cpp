// The key decoder on arbitrary bytes in arbitrary chunks: it must never
// crash, never hand out KeyNone, and leave nothing pending after a final
// decode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "term/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quoll::term;
  Keys keys;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // The first byte of each step gives the chunk's length and whether the
  // decode is final (as when the wait for more bytes ran out).
  while (!in.empty()) {
    auto control = static_cast<unsigned char>(in[0]);
    in.remove_prefix(1);
    size_t n = std::min<size_t>(control & 0x3F, in.size());
    keys.Feed(in.substr(0, n), control & 0x80);
    in.remove_prefix(n);
    while (auto k = keys.Pop())
      if (k->Code == KeyNone || k->Code < KeyRune || k->Code > KeyNone) std::abort();
  }
  keys.Feed({}, true);
  while (auto k = keys.Pop())
    if (k->Code == KeyNone) std::abort();
  if (keys.Pending()) std::abort();
  return 0;
}
