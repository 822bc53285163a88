// Text layout on arbitrary bytes: whatever comes from a server, what reaches
// the terminal holds no escape sequence but ours and keeps to its width.
// The first bytes choose a width and two times; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/text.h"
#include "emoji/emoji.h"
#include "ui/style.h"
#include "ui/text.h"

namespace {

using namespace quoll;

// No ESC, no C0 control but line feed (and none at all for one line), no
// DEL, no C1 control, and valid UTF-8.
void checkSafe(std::string_view s, bool oneLine) {
  if (FromRunes(ToRunes(s)) != s) __builtin_trap();
  for (char32_t r : ToRunes(s)) {
    if (r < 0x20 && !(r == '\n' && !oneLine)) __builtin_trap();
    if (r >= 0x7F && r < 0xA0) __builtin_trap();
  }
}

// Our own styles taken out of a Rich line: ESC [ digits and ";" then "m".
std::string withoutStyles(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      size_t j = i + 2;
      while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) ++j;
      if (j < s.size() && s[j] == 'm') {
        i = j + 1;
        continue;
      }
    }
    out.push_back(s[i++]);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 17) return 0;
  int width = static_cast<int8_t>(data[0]);
  int64_t t = 0, now = 0;
  std::memcpy(&t, data + 1, 8);
  std::memcpy(&now, data + 9, 8);
  std::string_view raw(reinterpret_cast<const char*>(data + 17), size - 17);

  (void)ui::Ago(t, now);
  (void)ui::In(t, now);
  (void)ui::Count(t);

  std::string text = Sanitize(raw);
  checkSafe(text, false);
  checkSafe(SanitizeLine(raw), true);

  const int limit = std::max(width, 10);
  for (const auto& line : ui::Wrap(text, width)) {
    if (CellWidth(line) > limit || line.find('\n') != std::string::npos) __builtin_trap();
    // Rich only adds styles: take them out and the line is back.
    for (const ui::Style& s : {ui::Style{.True = true}, ui::Style{.True = false}, ui::Style{.Colors = false}}) {
      std::string rich = s.Rich(line);
      if (withoutStyles(rich) != line) __builtin_trap();
    }
  }
  std::string cut = ui::Truncate(text, width);
  if (CellWidth(cut) > std::max(width, 0) || cut.find('\n') != std::string::npos) __builtin_trap();
  std::string_view prefix = CutToWidth(text, width);
  if (text.compare(0, prefix.size(), prefix) != 0 || CellWidth(prefix) > std::max(width, 0)) __builtin_trap();

  // Shortcodes are replaced by emoji and nothing else changes.
  std::string replaced = emoji::Replace(text);
  if (text.find(':') == std::string::npos && replaced != text) __builtin_trap();
  checkSafe(replaced, false);
  return 0;
}
