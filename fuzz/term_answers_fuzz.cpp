// What a terminal (or something pretending to be one) answers to our
// queries, and text measured for the screen: never a crash, and sizes only
// from a well-formed answer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "term/caps.h"
#include "term/term.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quoll::term;
  std::string_view answer(reinterpret_cast<const char*>(data), size);
  bool sixel = HasSixel(answer);
  if (sixel && answer.find("\x1b[?") == std::string_view::npos) __builtin_trap();
  if (auto cell = ParseCellSize(answer)) {
    if (cell->first < 0 || cell->second < 0 || answer.find("\x1b[6;") == std::string_view::npos) __builtin_trap();
  }
  if (Width(answer) < 0) __builtin_trap();
  (void)ParseColumns(answer);
  return 0;
}
