// Colours, emphasis and icons. Every sequence switches one attribute on and
// exactly that attribute off again (colour with \e[39m, bold \e[22m, italic
// \e[23m, underline \e[24m), so styled pieces nest; \e[0m is never emitted.
#pragma once

#include <string>
#include <string_view>

namespace quoll::ui {

// The nearest entry of the xterm 256-colour palette (cube or grey ramp).
int xterm256(int r, int g, int b);

// False when NO_COLOR is set and not empty, or TERM is "dumb" (the values of
// the two environment variables, empty when unset).
bool ColorsAllowed(std::string_view noColor, std::string_view term);

// True for the names of the accent themes: pink, green, violet, yellow.
bool IsTheme(std::string_view name);

// The colour roles. The accent is the colour of the theme in use.
enum class Role { accent, text, muted, dim, faint, error };

// The icons by name; each is a plain glyph or a Nerd Font symbol (icons.cpp).
enum class Icon {
  like, liked, repost, reply, quote, views, play, pause, sound, muted, image, video, lock, user, users, bell,
  mail, search, tag, mention, trending, premium, check, close, copy, download, windows, apple, linux, npm,
  terminal, stats, pin, edit, link, calendar, back, next, expired, palette, home, explore, follow, following,
  open, shield, feed, thread, more, reason,
};

struct Style {
  bool True = false;           // 24-bit colour; else the 256-colour palette
  std::string Theme = "pink";  // accent theme; unknown names behave as pink
  bool Nerd = false;           // Nerd Font icons instead of plain glyphs
  bool Colors = true;          // false: no colour sequence at all

  // The foreground sequence of a role.
  std::string code(Role role) const;
  std::string Color(Role role, std::string_view text) const;
  std::string Accent(std::string_view text) const { return Color(Role::accent, text); }
  std::string OK(std::string_view text) const { return Color(Role::accent, text); }
  std::string Text(std::string_view text) const { return Color(Role::text, text); }
  std::string Muted(std::string_view text) const { return Color(Role::muted, text); }
  std::string Dim(std::string_view text) const { return Color(Role::dim, text); }
  std::string Faint(std::string_view text) const { return Color(Role::faint, text); }
  std::string Error(std::string_view text) const { return Color(Role::error, text); }
  std::string Bold(std::string_view text) const;
  std::string Italic(std::string_view text) const;
  std::string Name(std::string_view text) const { return Bold(Text(text)); }
  std::string Handle(std::string_view name) const;
  // The glyph of an icon; "·" for one that the icon set in use lacks.
  std::string Icon(ui::Icon icon) const;
  // The premium mark in the colour of the theme named `colour` (a user's
  // choice, from the server); the accent when empty or unknown.
  std::string Badge(std::string_view colour) const;
  // One line of post text with links underlined and hashtags and mentions
  // in the accent colour.
  std::string Rich(std::string_view text) const;
};

}  // namespace quoll::ui
