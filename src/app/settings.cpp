// /set: lists the settings, or checks, stores, saves and applies one.
#include "app/settings.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/app.h"
#include "app/commands.h"
#include "app/lists.h"
#include "app/media.h"
#include "base/text.h"
#include "render/render.h"
#include "ui/style.h"
#include "version/version.h"

namespace quoll::app {

namespace {

constexpr std::string_view kNerdFonts = "https://www.nerdfonts.com";
constexpr std::string_view kModes[] = {"auto", "kitty", "iterm", "sixel", "half", "ascii", "off"};

// A whole number written with digits only.
std::optional<int64_t> whole(std::string_view s) {
  // At most nine digits keeps every accepted value far below the int range used by callers;
  // from_chars would accept a minus, hence the sign check, and "010" is read as 10.
  if (s.empty() || s.size() > 9) return std::nullopt;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.front() == '-' || s.front() == '+') return std::nullopt;
  return v;
}

bool oneOf(std::string_view v, std::initializer_list<std::string_view> values) {
  for (std::string_view x : values)
    if (v == x) return true;
  return false;
}

// One setting: its names, the message when a value is refused, and the
// check that stores an accepted value (false: refused, nothing changed).
struct Setting {
  std::string_view name;
  std::string_view alias;
  // Each store checks and stores together and returns false without touching the configuration;
  // message is a function because some messages are formatted when needed.
  bool (*store)(App& a, std::string_view value);
  std::string (*message)();
};

bool storeTheme(App& a, std::string_view v) {
  if (!ui::IsTheme(v)) return false;
  a.session.Config.Theme = std::string(v);
  // The live style is updated too, so the new theme shows at once without a restart.
  a.S.Theme = a.session.Config.Theme;
  return true;
}

bool storeMedia(App& a, std::string_view v) {
  bool known = false;
  for (std::string_view m : kModes) known = known || v == m;
  if (!known) return false;
  a.session.Config.Media = std::string(v);
  // Only these two look at the terminal; the others are the setting itself.
  if (v == "auto" || v == "sixel") a.detect();
  return true;
}

bool storeAudio(App& a, std::string_view v) {
  if (!oneOf(v, {"on", "off"})) return false;
  a.session.Config.Audio = std::string(v);
  return true;
}

bool storeIcons(App& a, std::string_view v) {
  if (!oneOf(v, {"unicode", "nerd"})) return false;
  a.session.Config.Icons = std::string(v);
  // The live style follows as well, so icons change on the next print.
  a.S.Nerd = v == "nerd";
  return true;
}

bool storeScroll(App& a, std::string_view v) {
  if (!oneOf(v, {"page", "auto"})) return false;
  a.session.Config.Scroll = std::string(v);
  return true;
}

bool storeWidth(App& a, std::string_view v) {
  int64_t w = 0;
  if (v != "auto") {
    auto n = whole(v);
    // 0 is kept as another way to write auto and is listed as "auto"; otherwise 8 to 400 columns,
    // so "7" and "401" are refused.
    if (!n || (*n != 0 && (*n < 8 || *n > 400))) return false;
    w = *n;
  }
  a.session.Config.Width = w;
  return true;
}

bool storeColor(App& a, std::string_view v) {
  if (!oneOf(v, {"auto", "truecolor", "256"})) return false;
  a.session.Config.Color = std::string(v);
  // Colour depth is part of what detect works out, so it runs again after every accepted value.
  a.detect();
  return true;
}

bool storeCell(App& a, std::string_view v) {
  std::string cell;
  if (v != "auto") {
    // The value was already lowercased by cmdSet, so "10X20" arrives as "10x20"; it is split at
    // the first 'x' and each side must be plain digits.
    size_t x = v.find('x');
    if (x == std::string_view::npos) return false;
    auto w = whole(v.substr(0, x)), h = whole(v.substr(x + 1));
    if (!w || !h || !term::UsableCell(static_cast<int>(*w), static_cast<int>(*h))) return false;
    // The text is kept as typed; "auto" stores an empty string, which the listing shows as auto
    // with the detected cell size.
    cell = std::string(v);
  }
  a.session.Config.Cell = cell;
  a.detect();
  return true;
}

bool storeServer(App& a, std::string_view v) {
  if (!StartsWith(v, "http://") && !StartsWith(v, "https://")) return false;
  std::string address(version::ServerAddress(v));
  config::Config& c = a.session.Config;
  // The same server with or without a trailing "/" keeps the session.
  if (address != c.Server) {
    // A different server makes the old token useless, so the token and user are cleared before
    // Connect builds the new client.
    c.Token.clear();
    c.Username.clear();
    c.UserID = 0;
    a.Warn("New server : log in there with /login");
  }
  c.Server = address;
  a.session.Connect();
  return true;
}

// Each entry lists the name, an alias or an empty string, the store function and the refusal
// message; findSetting tries the name first and skips empty aliases.
const Setting kTable[] = {
    {"theme", "accent", storeTheme, [] { return std::string("theme : pink, green, violet or yellow"); }},
    {"media", "images", storeMedia,
     [] { return std::string("media : auto, kitty, iterm, sixel, half, ascii or off"); }},
    {"audio", "sound", storeAudio, [] { return std::string("audio : on or off"); }},
    {"icons", "", storeIcons,
     [] { return fmt::format("icons : unicode, or nerd with a Nerd Font ({})", kNerdFonts); }},
    {"scroll", "pager", storeScroll,
     [] { return std::string("scroll : page (stop at each full screen) or auto (print everything)"); }},
    {"width", "", storeWidth, [] { return std::string("width : a number of columns (8 to 400), or auto"); }},
    {"color", "colors", storeColor, [] { return std::string("color : auto, truecolor or 256"); }},
    {"cell", "", storeCell, [] { return std::string("cell : the pixels of a cell, like 10x20, or auto"); }},
    {"server", "", storeServer,
     [] { return fmt::format("server : an address like {}", version::DefaultServer()); }},
};

const Setting* findSetting(std::string_view name) {
  for (const Setting& s : kTable)
    if (name == s.name || (!s.alias.empty() && name == s.alias)) return &s;
  return nullptr;
}

void listSettings(App& a) {
  const ui::Style& s = a.S;
  const config::Config& c = a.session.Config;
  header(a, "Settings");
  // The name is padded to 8 cells before styling, so the values line up whatever colour codes the
  // accent adds.
  auto row = [&](std::string_view name, const std::string& value, std::string_view hint) {
    a.Printf("   {}  {}{}\n", s.Accent(fmt::format("{:<8}", name)), value, hint.empty() ? "" : s.Dim(std::string(hint)));
  };
  // For auto, the listing also shows in parentheses the mode that detection chose.
  std::string media = c.Media == "auto" ? "auto " + s.Dim("(" + a.Mode() + ")") : SanitizeLine(c.Media);
  row("media", media, "   auto, kitty, iterm, sixel, half, ascii, off");
  row("audio", SanitizeLine(c.Audio), "   on, off");
  row("width", c.Width == 0 ? "auto" : std::to_string(c.Width), "   columns of the images, or auto");
  row("color", SanitizeLine(c.Color), "   auto, truecolor, 256");
  std::string cell = c.Cell.empty() ? "auto " + s.Dim(fmt::format("({}x{})", a.Caps.CellW, a.Caps.CellH))
                                    : SanitizeLine(c.Cell);
  row("cell", cell, "   pixels of a cell for sixel, like 10x20");
  row("theme", s.Accent(SanitizeLine(c.Theme)), "   pink, green, violet, yellow");
  row("icons", SanitizeLine(c.Icons), "   unicode, nerd (needs a Nerd Font)");
  // A blank scroll setting is shown as page.
  row("scroll", TrimSpace(c.Scroll).empty() ? "page" : SanitizeLine(c.Scroll),
      "   page (stop at each full screen), auto (print everything)");
  row("server", SanitizeLine(c.Server), "");
  a.Print("\n");
  a.Info("/set theme green · /set media half · /set icons nerd");
}

}  // namespace

// The hue h is read on a circle of six sectors: i = floor(6h) picks the sector and f is the
// position within it; with h = 0.5, s = 1 and v = 1, sector 3 with f = 0 gives (0, 255, 255).
// Channels are truncated, not rounded.
std::array<int, 3> hsv(double h, double s, double v) {
  double i = std::floor(6 * h);
  double f = 6 * h - i;
  double p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
  double r = 0, g = 0, b = 0;
  // The double modulo keeps the sector in 0 to 5 for a negative i or for h = 1, which wraps to
  // sector 0.
  switch (((static_cast<int>(i) % 6) + 6) % 6) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
  }
  return {static_cast<int>(r * 255), static_cast<int>(g * 255), static_cast<int>(b * 255)};
}

// Builds a 96 x 96 colour wheel: the angle around the centre gives the hue and the distance from
// it gives the saturation, so the centre is white and the rim fully saturated; pixels outside the
// radius are dark grey, and every pixel is opaque.
render::Image testPattern() {
  constexpr int kSide = 96;
  constexpr double kRadius = 48;
  render::Image img = render::Image::Blank(kSide, kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      double dx = x - kRadius, dy = y - kRadius;
      double d = std::sqrt(dx * dx + dy * dy);
      std::array<int, 3> rgb = {17, 17, 17};
      if (d / kRadius <= 1)
        rgb = hsv((std::atan2(dy, dx) + std::numbers::pi) / (2 * std::numbers::pi), d / kRadius, 1);
      std::uint8_t* px = img.At(x, y);
      px[0] = static_cast<std::uint8_t>(rgb[0]);
      px[1] = static_cast<std::uint8_t>(rgb[1]);
      px[2] = static_cast<std::uint8_t>(rgb[2]);
      px[3] = 255;
    }
  }
  return img;
}

void demo(App& a) {
  int rows = a.Size().second;
  int w = a.mediaWidth();
  a.Print("\n");
  // The wheel is drawn at the current media width and is allowed the screen height less 6 rows,
  // but never fewer than 8.
  printImage(a, testPattern(), w, std::max(rows - 6, 8), 9);
  bool graphics = a.Renderer()->Graphics();
  // The cell size in pixels is shown only for renderers that draw pixels, since only they use it.
  a.Info("{} · {} columns{}", SanitizeLine(a.Mode()), w,
         graphics ? fmt::format(" · cell {}x{} px", a.Caps.CellW, a.Caps.CellH) : "");
}

Status cmdSet(App& a, const Call& c) {
  std::string name = ToLower(c.Arg(0));
  if (name.empty()) {
    listSettings(a);
    return Ok();
  }
  const Setting* setting = findSetting(name);
  // The name is lowercased first, so "/set THEME" finds theme; the alias works the same way.
  if (!setting) return Error(fmt::format("unknown setting {} : /set lists them", Quote(name)));
  std::string value = ToLower(c.Arg(1));
  // The value is lowercased before its check, while the confirmation below echoes it as typed; a
  // refused or missing value returns the setting's message, and the configuration stays as it was.
  if (value.empty() || !setting->store(a, value)) return Error(setting->message());
  // The setting is already stored and applied in memory before Save runs, so a failed save is
  // reported after the change has taken effect for this run.
  if (Status err = a.session.Config.Save()) return err;
  a.Done("{} = {}", name, SanitizeLine(c.Arg(1)));
  if (name == "cell" && !a.Renderer()->Graphics())
    a.Info("The cell size only changes the Sixel, Kitty and iTerm2 images : the current mode ({}) draws with characters",
           SanitizeLine(a.Mode()));
  // Settings that change how images look end with the test pattern, unless media is off.
  if (oneOf(name, {"media", "theme", "icons", "width", "cell"}) && a.Mode() != "off") demo(a);
  return Ok();
}

}  // namespace quoll::app
