// What the terminal can show: graphics protocol, colours, cell size, name.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quoll::term {

// A cell is a few dozen pixels on any screen; sizes outside these bounds,
// from a setting or a terminal's answer, are not taken: far larger ones
// would make the graphics renderers scale pictures to absurd sizes.
inline constexpr int kMinCellPixels = 2, kMaxCellPixels = 512;
inline constexpr bool UsableCell(int w, int h) {
  return w >= kMinCellPixels && h >= kMinCellPixels && w <= kMaxCellPixels && h <= kMaxCellPixels;
}

struct Caps {
  std::string Graphics;  // "kitty", "iterm", "sixel", or empty
  bool TrueColor = false;
  int CellW = 10;  // pixels of one character cell
  int CellH = 20;
  std::string Terminal;  // the terminal's name for display
};

// What detection looks at. The default is the real process: its environment,
// its terminal and the answers to our queries; tests pass tables instead.
struct Probe {
  std::function<std::string(std::string_view name)> env;
  std::function<bool()> interactive;
  std::function<bool()> outputIsTerminal;
  std::function<std::string(std::string_view request, char end, std::chrono::milliseconds limit)>
      query;
  std::function<std::pair<int, int>()> cellPixels;
  std::function<std::pair<int, int>()> size;  // (columns, rows), as Size gives them
};
Probe SystemProbe();

// Finds out from the environment and, when it must ask, from the terminal.
Caps Detect(const Probe& p = SystemProbe());

// The settings that decide how far detection goes.
struct Settings {
  std::string_view media;  // "auto", "sixel", ... : only auto and sixel detect
  std::string_view color;  // "256", "truecolor", or anything else for auto
  std::string_view cell;   // "WxH" in pixels, or empty
};
// Capabilities as the settings allow: detection when the media setting asks
// for it and output is a terminal, the environment's colour hints otherwise,
// then the colour and cell settings on top.
Caps DetectFromSettings(const Settings& s, const Probe& p = SystemProbe());

// The image mode in use: "off" for "auto" when output is not a terminal, the
// media setting when it names one, else the graphics protocol or "half".
std::string ImageMode(std::string_view media, const Caps& caps, bool outputIsTerminal);

// True when a primary device-attributes answer lists Sixel graphics (4).
bool HasSixel(std::string_view answer);
// The (width, height) in pixels from a cell-size answer, CSI 6 ; h ; w t.
std::optional<std::pair<int, int>> ParseCellSize(std::string_view answer);

}  // namespace quoll::term
