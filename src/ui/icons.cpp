// Icons by name: a plain Unicode glyph, or a Material Design symbol as the
// Nerd Fonts place it in the supplementary private use area.
#include <array>

#include "base/text.h"
#include "ui/style.h"

namespace quoll::ui {

namespace {

// One row per Icon: the glyph used without a Nerd Font, which may be more than one code point as
// for pause and muted, and the Nerd Font code point.
struct IconRow {
  ui::Icon name;
  std::string_view plain;  // empty: only the Nerd Font has this icon
  char32_t nerd;
};

// Style::Icon indexes this array by position, so row i has to hold the enumerator whose value is
// i.
constexpr std::array<IconRow, 50> icons{{
    {Icon::like, "\u2661", 0xF02D5},
    {Icon::liked, "\u2665", 0xF02D1},
    {Icon::repost, "\u21BB", 0xF0547},
    {Icon::reply, "\u21A9", 0xF0F20},
    {Icon::quote, "\u275D", 0xF0757},
    {Icon::views, "\u2299", 0xF06D0},
    {Icon::play, "\u25B6", 0xF040A},
    {Icon::pause, "\u275A\u275A", 0xF03E4},
    {Icon::sound, "\u266A", 0xF057E},
    {Icon::muted, "\u266A\u0338", 0xF0581},
    {Icon::image, "\u25A3", 0xF0976},
    {Icon::video, "\u25B6", 0xF0BDC},
    {Icon::lock, "\u26BF", 0xF0341},
    {Icon::user, "\u25C9", 0xF0013},
    {Icon::users, "\u25C9", 0xF000F},
    {Icon::bell, "\u25D4", 0xF009C},
    {Icon::mail, "\u2709", 0xF01F0},
    {Icon::search, "\u2315", 0xF0349},
    {Icon::tag, "#", 0xF0423},
    {Icon::mention, "@", 0xF0065},
    {Icon::trending, "\u2197", 0xF0535},
    {Icon::premium, "\u2726", 0xF0AE2},
    {Icon::check, "\u2713", 0xF012C},
    {Icon::close, "\u2717", 0xF0156},
    {Icon::copy, "\u29C9", 0xF018F},
    {Icon::download, "\u2193", 0xF01DA},
    {Icon::windows, "", 0xF05B3},
    {Icon::apple, "", 0xF0035},
    {Icon::linux, "", 0xF033D},
    {Icon::npm, "", 0xF06F7},
    {Icon::terminal, "\u203A", 0xF018D},
    {Icon::stats, "\u25A4", 0xF012A},
    {Icon::pin, "\u2691", 0xF0931},
    {Icon::edit, "\u270E", 0xF0CB6},
    {Icon::link, "\u26D3", 0xF0339},
    {Icon::calendar, "\u25F7", 0xF0B66},
    {Icon::back, "\u2190", 0xF004D},
    {Icon::next, "\u203A", 0xF0142},
    {Icon::expired, "\u29D7", 0xF051F},
    {Icon::palette, "\u25D0", 0xF0E0C},
    {Icon::home, "\u2302", 0xF06A1},
    {Icon::explore, "\u25CE", 0xF018C},
    {Icon::follow, "+", 0xF0801},
    {Icon::following, "\u2713", 0xF0BE2},
    {Icon::open, "\u2197", 0xF03CC},
    {Icon::shield, "\u26BF", 0xF0CCC},
    {Icon::feed, "\u2727", 0xF1C2B},
    {Icon::thread, "\u22EF", 0xF0822},
    {Icon::more, "\u22EF", 0xF01D8},
    {Icon::reason, "\u2727", 0xF140C},
}};

// The table is read by position.
constexpr bool inOrder() {
  for (size_t i = 0; i < icons.size(); ++i)
    if (static_cast<size_t>(icons[i].name) != i) return false;
  return true;
}
// The size has to be reason's value plus one. So a row that is missing or out of order before
// reason stops the build.
static_assert(inOrder() && icons.size() == static_cast<size_t>(Icon::reason) + 1);

}  // namespace

// With Nerd set, the Nerd Font code point is encoded as UTF-8. Otherwise the plain glyph is used,
// or a middle dot U+00B7 for icons with an empty plain glyph, such as windows and npm.
std::string Style::Icon(ui::Icon icon) const {
  const IconRow& row = icons[static_cast<size_t>(icon)];
  if (Nerd) {
    std::string out;
    AppendRune(out, row.nerd);
    return out;
  }
  return row.plain.empty() ? "\u00B7" : std::string(row.plain);
}

}  // namespace quoll::ui
