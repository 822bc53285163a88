// refs.json and list.json after any damage, and the reading of what the user
// types: decoding never crashes, what it keeps survives being written and
// read again, and resolving a typed post name or splitting an argument text
// never crashes on whatever the file or the user gives.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/commands.h"
#include "app/history.h"
#include "app/refs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quoll::app;
  std::string_view text(reinterpret_cast<const char*>(data), size);

  Refs refs = Refs::Decode(text);
  const std::string encoded = refs.Encode();
  if (Refs::Decode(encoded).Encode() != encoded) __builtin_trap();
  // The same bytes as something typed after "/thread", then numbering on
  // from whatever the file held.
  (void)refs.Resolve(text);
  for (const auto& word : Split(text)) (void)refs.Resolve(word);
  for (int64_t id = 1; id <= 3; ++id) {
    const int64_t n = refs.Ref(id);
    if (n < 1 || refs.Ref(id) != n) __builtin_trap();
  }

  History h = History::Decode(text);
  if (h.Pages.size() > 20) __builtin_trap();
  const std::string list = h.Encode();
  if (History::Decode(list).Encode() != list) __builtin_trap();

  // Splitting drops blanks and quotes; it never makes text up.
  size_t kept = 0;
  for (const auto& word : Split(text)) kept += word.size();
  if (kept > text.size() * 3) __builtin_trap();  // invalid bytes may widen to U+FFFD
  return 0;
}
