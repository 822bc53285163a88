// Icons by name: a plain Unicode glyph, or a Material Design symbol as the
// Nerd Fonts place it in the supplementary private use area.
#include <array>

#include "base/text.h"
#include "ui/style.h"

namespace quoll::ui {

namespace {

struct IconRow {
  std::string_view name;
  std::string_view plain;  // empty: only the Nerd Font has this icon
  char32_t nerd;
};

constexpr std::array<IconRow, 50> icons{{
    {"like", "\u2661", 0xF02D5},
    {"liked", "\u2665", 0xF02D1},
    {"repost", "\u21BB", 0xF0547},
    {"reply", "\u21A9", 0xF0F20},
    {"quote", "\u275D", 0xF0757},
    {"views", "\u2299", 0xF06D0},
    {"play", "\u25B6", 0xF040A},
    {"pause", "\u275A\u275A", 0xF03E4},
    {"sound", "\u266A", 0xF057E},
    {"muted", "\u266A\u0338", 0xF0581},
    {"image", "\u25A3", 0xF0976},
    {"video", "\u25B6", 0xF0BDC},
    {"lock", "\u26BF", 0xF0341},
    {"user", "\u25C9", 0xF0013},
    {"users", "\u25C9", 0xF000F},
    {"bell", "\u25D4", 0xF009C},
    {"mail", "\u2709", 0xF01F0},
    {"search", "\u2315", 0xF0349},
    {"tag", "#", 0xF0423},
    {"mention", "@", 0xF0065},
    {"trending", "\u2197", 0xF0535},
    {"premium", "\u2726", 0xF0AE2},
    {"check", "\u2713", 0xF012C},
    {"close", "\u2717", 0xF0156},
    {"copy", "\u29C9", 0xF018F},
    {"download", "\u2193", 0xF01DA},
    {"windows", "", 0xF05B3},
    {"apple", "", 0xF0035},
    {"linux", "", 0xF033D},
    {"npm", "", 0xF06F7},
    {"terminal", "\u203A", 0xF018D},
    {"stats", "\u25A4", 0xF012A},
    {"pin", "\u2691", 0xF0931},
    {"edit", "\u270E", 0xF0CB6},
    {"link", "\u26D3", 0xF0339},
    {"calendar", "\u25F7", 0xF0B66},
    {"back", "\u2190", 0xF004D},
    {"next", "\u203A", 0xF0142},
    {"expired", "\u29D7", 0xF051F},
    {"palette", "\u25D0", 0xF0E0C},
    {"home", "\u2302", 0xF06A1},
    {"explore", "\u25CE", 0xF018C},
    {"follow", "+", 0xF0801},
    {"following", "\u2713", 0xF0BE2},
    {"open", "\u2197", 0xF03CC},
    {"shield", "\u26BF", 0xF0CCC},
    {"feed", "\u2727", 0xF1C2B},
    {"thread", "\u22EF", 0xF0822},
    {"more", "\u22EF", 0xF01D8},
    {"reason", "\u2727", 0xF140C},
}};

}  // namespace

std::string Style::Icon(std::string_view name) const {
  for (const auto& row : icons) {
    if (row.name != name) continue;
    if (Nerd) {
      std::string out;
      AppendRune(out, row.nerd);
      return out;
    }
    if (!row.plain.empty()) return std::string(row.plain);
    break;
  }
  return "\u00B7";
}

}  // namespace quoll::ui
