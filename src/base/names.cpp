/*
 * Reduces a file name from outside to what follows its last slash or backslash, and refuses the
 * result when it is empty, a dot name, or holds a control character.
 */
#include "base/names.h"

#include "base/text.h"

namespace quoll {

Result<std::string> SafeBaseName(std::string_view name) {
  std::string_view base = name;
  // Both separators are stripped on every system, so "C:\\Users\\bob\\photo.png" gives
  // "photo.png".
  if (auto slash = base.find_last_of("/\\"); slash != std::string_view::npos) base = base.substr(slash + 1);
  bool control = false;
  for (size_t i = 0; i < base.size(); ++i) {
    auto c = static_cast<unsigned char>(base[i]);
    // C0 controls, DEL, and C1 controls (U+0080 to U+009F, 0xC2 0x80-0x9F in UTF-8).
    if (c < 0x20 || c == 0x7f ||
        (c == 0xc2 && i + 1 < base.size() && static_cast<unsigned char>(base[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(base[i + 1]) <= 0x9f)) {
      control = true;
    }
  }
  // The check runs on the stripped part, so "a/.." leaves ".." and is refused.
  if (base.empty() || base == "." || base == ".." || control) {
    return Error("the file name " + Quote(name) + " is not safe to write");
  }
  return std::string(base);
}

}  // namespace quoll
