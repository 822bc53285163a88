#include "term/winkeys.h"

#include "base/text.h"

namespace quoll::term {

namespace {

// The console's control-key state flags.
constexpr uint32_t kRightAlt = 0x0001, kLeftAlt = 0x0002, kRightCtrl = 0x0004,
                   kLeftCtrl = 0x0008;

std::string cursorKey(char final, uint32_t mods) {
  if (mods & (kLeftCtrl | kRightCtrl)) return std::string("\x1b[1;5") + final;
  if (mods & (kLeftAlt | kRightAlt)) return std::string("\x1b[1;3") + final;
  return std::string("\x1b[") + final;
}

// The sequence of a key that gives no character.
std::string virtualKey(uint16_t vk, uint32_t mods) {
  switch (vk) {
    case 0x1B:  // Escape
      return "\x1b";
    case 0x26:
      return cursorKey('A', mods);
    case 0x28:
      return cursorKey('B', mods);
    case 0x27:
      return cursorKey('C', mods);
    case 0x25:
      return cursorKey('D', mods);
    case 0x24:
      return "\x1b[H";
    case 0x23:
      return "\x1b[F";
    case 0x2D:
      return "\x1b[2~";
    case 0x2E:
      return "\x1b[3~";
    case 0x21:
      return "\x1b[5~";
    case 0x22:
      return "\x1b[6~";
    default:
      return {};
  }
}

}  // namespace

std::string KeyRecordDecoder::Translate(const KeyRecord& r) {
  if (!r.Down) return {};
  std::string one;
  if (r.Char == 0) {
    one = virtualKey(r.VirtualKey, r.Modifiers);
  } else {
    char32_t cp = r.Char;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      high_ = r.Char;
      return {};
    }
    if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = high_ ? 0x10000 + ((char32_t(high_) - 0xD800) << 10) + (cp - 0xDC00) : 0xFFFD;
    }
    high_ = 0;
    // Alt with a character is ESC and the character, as terminals send it;
    // Ctrl+Alt is AltGr, which types characters of its own.
    bool alt = r.Modifiers & (kLeftAlt | kRightAlt);
    bool ctrl = r.Modifiers & (kLeftCtrl | kRightCtrl);
    if (alt && !ctrl) one = "\x1b";
    AppendRune(one, cp);
  }
  std::string out;
  for (int i = 0; i < (r.Repeat > 1 ? r.Repeat : 1); ++i) out += one;
  return out;
}

}  // namespace quoll::term
