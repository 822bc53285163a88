// quoll-picture: renders one picture file to standard output, as quoll shows
// pictures, so that whole processes can be timed beside other tools.
//
//   quoll-picture [--scaled] MODE COLS ROWS FILE [CELLWxCELLH]
//
// MODE is half, ascii, kitty, iterm or sixel; ROWS 0 means no limit; the cell
// size defaults to 10x20 pixels. Colours are 24-bit. With --scaled a JPEG is
// decoded at the smallest of its DCT scales that still covers the pixels the
// renderer will use; without, it is decoded whole, as quoll does.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/files.h"
#include "render/render.h"

namespace {

using quoll::render::Box;
using quoll::render::Fit;
using quoll::render::Options;
using quoll::render::Size;

// The pixels a renderer resamples the picture to (0 x 0: its own size).
Size needed(const std::string& mode, Size s, int cols, int rows, const Options& o) {
  if (mode == "iterm") return {};
  if (mode == "ascii") {
    Box b = Fit(s.Width, s.Height, cols, rows, 1, 2);
    return {b.Cols, b.Rows};
  }
  if (mode == "kitty" || mode == "sixel") {
    Box b = Fit(s.Width, s.Height, cols, rows, o.CellW, o.CellH);
    return {b.Cols * o.CellW, mode == "kitty" ? b.Rows * o.CellH : s.Height * b.Cols * o.CellW / s.Width};
  }
  Box b = Fit(s.Width, s.Height, cols, 2 * rows, 1, 1);
  return {b.Cols, (b.Rows + 1) / 2 * 2};
}

}  // namespace

int main(int argc, char** argv) {
  bool scaled = argc > 1 && std::strcmp(argv[1], "--scaled") == 0;
  if (scaled) {
    argv++;
    argc--;
  }
  if (argc < 5) {
    std::fprintf(stderr, "usage: quoll-picture [--scaled] MODE COLS ROWS FILE [CELLWxCELLH]\n");
    return 2;
  }
  const std::string mode = argv[1];
  const int cols = std::atoi(argv[2]), rows = std::atoi(argv[3]);
  Options opts{true, 10, 20};
  if (argc > 5 && std::sscanf(argv[5], "%dx%d", &opts.CellW, &opts.CellH) != 2) {
    std::fprintf(stderr, "quoll-picture: the cell size looks like 10x20\n");
    return 2;
  }
  auto bytes = quoll::ReadFile(argv[4]);
  if (!bytes) {
    std::fprintf(stderr, "quoll-picture: %s\n", bytes.error().text.c_str());
    return 1;
  }
  Size least;
  if (scaled) {
    if (auto size = quoll::render::Measure(*bytes)) least = needed(mode, *size, cols, rows, opts);
  }
  auto image = quoll::render::Decode(*bytes, least.Width, least.Height);
  if (!image) {
    std::fprintf(stderr, "quoll-picture: %s\n", image.error().text.c_str());
    return 1;
  }
  auto frame = quoll::render::New(mode, opts)->Render(*image, cols, rows);
  std::string out;
  if (!frame.Blob.empty()) {
    out = frame.Blob + "\n";
  } else {
    for (const auto& line : frame.Lines) out += line + "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
