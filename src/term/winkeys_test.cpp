/*
 * Feeds console key events through KeyRecordDecoder, then feeds the bytes it gives through Keys.
 * It compares the key codes that come out and, where a case names one, the rune of the last key.
 * Each case thus checks that a bare virtual key, a modifier flag or a surrogate pair ends up as
 * the key a VT terminal's bytes would give.
 */
#include "term/winkeys.h"

#include <gtest/gtest.h>

#include <vector>

#include "term/keys.h"

namespace quoll::term {
namespace {

// These are the control-key flag values that winkeys.cpp uses. AltGr arrives as right Alt together
// with left Ctrl, which Translate treats as no Alt, so no ESC goes before '@'.
constexpr uint32_t kLeftAlt = 0x2, kLeftCtrl = 0x8, kRightAltGr = 0x1 | 0x8;

// Console key events as wine and consoles without virtual-terminal input
// deliver them, and what the key decoder makes of the translated bytes.
TEST(KeyRecords, TranslateToTheKeysATerminalWouldGive) {
  struct Case {
    const char* name;
    std::vector<KeyRecord> records;
    std::vector<KeyCode> keys;
    char32_t rune = 0;  // of the last key, when it is a rune
  } cases[] = {
      {"arrow up", {{true, 0x26, 0, 0, 1}}, {KeyUp}},
      {"release gives nothing", {{false, 0x26, 0, 0, 1}, {false, 0x41, u'a', 0, 1}}, {}},
      {"home and end", {{true, 0x24, 0, 0, 1}, {true, 0x23, 0, 0, 1}}, {KeyHome, KeyEnd}},
      {"ctrl+left is a word left", {{true, 0x25, 0, kLeftCtrl, 1}}, {KeyWordLeft}},
      {"alt+right is a word right", {{true, 0x27, 0, kLeftAlt, 1}}, {KeyWordRight}},
      {"alt+b", {{true, 0x12, 0, kLeftAlt, 1}, {true, 0x42, u'b', kLeftAlt, 1}}, {KeyWordLeft}},
      {"altgr types its character", {{true, 0x51, u'@', kRightAltGr, 1}}, {KeyRune}, U'@'},
      {"escape without a character", {{true, 0x1B, 0, 0, 1}}, {KeyEscape}},
      {"delete", {{true, 0x2E, 0, 0, 1}}, {KeyDelete}},
      {"ctrl+c as a character", {{true, 0x43, 0x03, kLeftCtrl, 1}}, {KeyCtrlC}},
      {"shift and function keys give nothing", {{true, 0x10, 0, 0x10, 1}, {true, 0x70, 0, 0, 1}}, {}},
      {"repeat count", {{true, 0x41, u'x', 0, 3}}, {KeyRune, KeyRune, KeyRune}, U'x'},
      {"accented letter", {{true, 0, u'\u00e9', 0, 1}}, {KeyRune}, U'\u00e9'},
      {"surrogate pair", {{true, 0, 0xD83D, 0, 1}, {true, 0, 0xDE00, 0, 1}}, {KeyRune}, U'\U0001F600'},
      {"lone low surrogate", {{true, 0, 0xDE00, 0, 1}}, {KeyRune}, U'\uFFFD'},
      {"sequence from a VT console passes through",
       {{true, 0, 0x1B, 0, 1}, {true, 0, u'[', 0, 1}, {true, 0, u'1', 0, 1},
        {true, 0, u';', 0, 1}, {true, 0, u'5', 0, 1}, {true, 0, u'C', 0, 1}},
       {KeyWordRight}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh decoder per case keeps a pending high surrogate from carrying over into the next
    // case.
    KeyRecordDecoder dec;
    std::string bytes;
    // Records are translated in order. In the surrogate case, 0xD83D is held and 0xDE00 completes
    // it: 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    for (const auto& r : c.records) bytes += dec.Translate(r);
    Keys keys;
    keys.Feed(bytes, true);
    std::vector<KeyCode> got;
    char32_t rune = 0;
    while (auto k = keys.Pop()) {
      got.push_back(k->Code);
      rune = k->Rune;
    }
    EXPECT_EQ(got, c.keys);
    if (c.rune) EXPECT_EQ(rune, c.rune);
  }
}

}  // namespace
}  // namespace quoll::term
