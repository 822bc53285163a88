// Windows Terminal settings of any shape: adding the fallback font must never
// crash, must give JSON that names the font, and must leave that JSON alone
// when run on it again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "fonts/fonts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quoll::fonts;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto got = FallbackSettings(in);
  if (!got || !got->has_value()) return 0;
  const std::string& out = **got;
  if (out.find(kFamily) == std::string::npos) std::abort();
  if (!nlohmann::json::accept(out)) std::abort();
  auto again = FallbackSettings(out);
  if (!again || again->has_value()) std::abort();
  return 0;
}
