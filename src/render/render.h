// Pictures in the terminal. A Renderer draws a decoded picture into a box of
// terminal cells and returns a Frame: text lines with colour codes (half
// blocks, ASCII) or one block of escape sequences (kitty graphics, iTerm2
// inline images, Sixel).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "render/image.h"

namespace quoll::render {

// What every renderer needs to know about the terminal.
struct Options {
  bool TrueColor = false;  // 24-bit colour codes may be used
  int CellW = 0;           // one cell in pixels
  int CellH = 0;
};

// One rendered picture. Print it thus: a non-empty Blob goes out after the
// indentation and before a line break in one write; otherwise each line of
// Lines follows the indentation and ends with a line break.
struct Frame {
  std::vector<std::string> Lines;
  std::string Blob;
  int Rows = 0;  // terminal rows the picture takes
};

class Renderer {
 public:
  virtual ~Renderer() = default;
  // True for terminal graphics protocols, where the cell size in pixels matters.
  virtual bool Graphics() const = 0;
  virtual std::string Name() const = 0;
  // Fits the picture into at most cols columns and rows rows (rows below 1:
  // no limit on height).
  virtual Frame Render(const Image& image, int cols, int rows) const = 0;
};

// Draws nothing.
class Off final : public Renderer {
 public:
  bool Graphics() const override { return false; }
  std::string Name() const override { return "off"; }
  Frame Render(const Image&, int, int) const override { return {}; }
};

// Two pixels a cell with the upper half block: foreground on top, background below.
class Half final : public Renderer {
 public:
  explicit Half(Options o) : opts(o) {}
  bool Graphics() const override { return false; }
  std::string Name() const override { return "half"; }
  Frame Render(const Image& image, int cols, int rows) const override;
  Options opts;
};

// One pixel a cell, a character chosen by brightness in the pixel's colour.
class ASCII final : public Renderer {
 public:
  explicit ASCII(Options o) : opts(o) {}
  bool Graphics() const override { return false; }
  std::string Name() const override { return "ascii"; }
  Frame Render(const Image& image, int cols, int rows) const override;
  Options opts;
};

// PNG through the kitty graphics protocol. With an ID (video), every frame
// replaces the previous one in place without moving the cursor.
class Kitty final : public Renderer {
 public:
  explicit Kitty(Options o) : opts(o) {}
  bool Graphics() const override { return true; }
  std::string Name() const override { return "kitty"; }
  Frame Render(const Image& image, int cols, int rows) const override;
  Options opts;
  std::int64_t ID = 0;         // image number, 0 = none
  std::int64_t Placement = 0;  // used only with ID
};

// JPEG through the iTerm2 inline-image sequence.
class ITerm final : public Renderer {
 public:
  explicit ITerm(Options o) : opts(o) {}
  bool Graphics() const override { return true; }
  std::string Name() const override { return "iterm"; }
  Frame Render(const Image& image, int cols, int rows) const override;
  Options opts;
};

// DEC Sixel, scaled to its exact size in pixels here.
class Sixel final : public Renderer {
 public:
  explicit Sixel(Options o) : opts(o) {}
  bool Graphics() const override { return true; }
  std::string Name() const override { return "sixel"; }
  Frame Render(const Image& image, int cols, int rows) const override;
  Options opts;
};

// The renderer of a mode name: "off", "kitty", "sixel", "iterm", "ascii";
// "half" and any other name give half blocks.
std::unique_ptr<Renderer> New(std::string_view mode, Options options);

// The box in cells that a W x H picture takes in at most C columns and R rows
// (R below 1: no limit) with cells of cw x ch pixels.
struct Box {
  int Cols = 0;
  int Rows = 0;
  bool operator==(const Box&) const = default;
};
Box Fit(int W, int H, int C, int R, int cw, int ch);

// A new picture of exactly width x height pixels holding the whole source
// scaled to fill it: Catmull-Rom when smooth, else a fast bilinear filter
// over the 2 x 2 nearest source pixels. A size below 1 gives an empty picture.
Image Resize(const Image& image, int width, int height, bool smooth);

// Colour codes: 24-bit when trueColor, else the nearest of the 256 colours.
std::string fg(bool trueColor, int r, int g, int b);
std::string bg(bool trueColor, int r, int g, int b);
// The 256-colour palette index (16 to 255) nearest to a colour.
int Xterm256(int r, int g, int b);

// The iTerm2 inline-image sequence of encoded picture bytes shown in a box
// of width x height cells.
std::string ITermSequence(std::string_view bytes, int width, int height);

// The kitty graphics sequences that carry base64 text: chunks of 4096
// characters, the first with the control data, each flagged m=1 but the last.
std::string KittyChunks(std::string_view control, std::string_view base64);

// One Sixel sequence of the whole picture: at most 255 colours taken from the
// picture, error diffusion, fully transparent pixels left unpainted (and
// then the "0;1;8q" introducer). An empty picture gives an empty text.
std::string EncodeSixel(const Image& image);

}  // namespace quoll::render
