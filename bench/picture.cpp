// quoll-picture: renders one picture file to standard output, as quoll shows
// pictures, so that whole processes can be timed beside other tools.
//
//   quoll-picture MODE COLS ROWS FILE [CELLWxCELLH]
//
// MODE is half, ascii, kitty, iterm or sixel; ROWS 0 means no limit; the cell
// size defaults to 10x20 pixels. Colours are 24-bit.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/files.h"
#include "render/render.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: quoll-picture MODE COLS ROWS FILE [CELLWxCELLH]\n");
    return 2;
  }
  quoll::render::Options opts{true, 10, 20};
  if (argc > 5 && std::sscanf(argv[5], "%dx%d", &opts.CellW, &opts.CellH) != 2) {
    std::fprintf(stderr, "quoll-picture: the cell size looks like 10x20\n");
    return 2;
  }
  auto bytes = quoll::ReadFile(argv[4]);
  if (!bytes) {
    std::fprintf(stderr, "quoll-picture: %s\n", bytes.error().text.c_str());
    return 1;
  }
  auto image = quoll::render::Decode(*bytes);
  if (!image) {
    std::fprintf(stderr, "quoll-picture: %s\n", image.error().text.c_str());
    return 1;
  }
  auto frame = quoll::render::New(argv[1], opts)->Render(*image, std::atoi(argv[2]), std::atoi(argv[3]));
  std::string out;
  if (!frame.Blob.empty()) {
    out = frame.Blob + "\n";
  } else {
    for (const auto& line : frame.Lines) out += line + "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
