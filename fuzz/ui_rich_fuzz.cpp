// The scanner of Rich against the regular expressions it stands for: on any
// text that can reach it (sanitised, so valid UTF-8), both give the same
// highlighting.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "ui/rich_reference_testing.h"
#include "ui/style.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quoll;
  std::string text = Sanitize(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const ui::Style& s : {ui::Style{.True = true}, ui::Style{.True = false, .Theme = "green"},
                             ui::Style{.Colors = false}}) {
    if (s.Rich(text) != ui::ReferenceRich(s, text)) __builtin_trap();
  }
  return 0;
}
