// The graphics-protocol renderers: kitty, iTerm2 and Sixel.
#include <algorithm>

#include "render/render.h"

namespace quoll::render {

std::string KittyChunks(std::string_view control, std::string_view base64) {
  constexpr std::size_t kChunk = 4096;
  std::string out;
  out.reserve(base64.size() + (base64.size() / kChunk + 1) * 16 + control.size());
  std::size_t pos = 0;
  do {
    std::string_view chunk = base64.substr(pos, kChunk);
    pos += chunk.size();
    const bool more = pos < base64.size();
    out += "\x1b_G";
    if (out.size() == 3) {  // the first chunk carries the control data
      out += control;
      out += ',';
    }
    out += more ? "m=1;" : "m=0;";
    out += chunk;
    out += "\x1b\\";
  } while (pos < base64.size());
  return out;
}

Frame Kitty::Render(const Image& image, int cols, int rows) const {
  auto [c, r] = Fit(image.Width, image.Height, cols, rows, opts.CellW, opts.CellH);
  if (image.Empty()) return {};
  // A picture wider than its place is scaled here; a smaller one goes as it
  // is and the terminal enlarges it.
  Image scaled;
  const Image* send = &image;
  if (c * opts.CellW < image.Width) {
    scaled = Resize(image, c * opts.CellW, r * opts.CellH, ID == 0);
    send = &scaled;
  }
  auto png = EncodePNG(*send);
  if (!png) return {};
  std::string control = "a=T,f=100,q=2,c=" + std::to_string(c) + ",r=" + std::to_string(r);
  if (ID > 0) {
    control += ",i=" + std::to_string(ID) + ",p=" + std::to_string(Placement) + ",C=1";
  }
  Frame f;
  f.Blob = KittyChunks(control, Base64(*png));
  f.Rows = r;
  return f;
}

std::string ITermSequence(std::string_view bytes, int width, int height) {
  std::string out = "\x1b]1337;File=inline=1;size=" + std::to_string(bytes.size()) +
                    ";width=" + std::to_string(width) + ";height=" + std::to_string(height) +
                    ";preserveAspectRatio=1:";
  out += Base64(bytes);
  out += '\a';
  return out;
}

Frame ITerm::Render(const Image& image, int cols, int rows) const {
  auto [c, r] = Fit(image.Width, image.Height, cols, rows, opts.CellW, opts.CellH);
  // Transparent parts go on black, as they show on a dark terminal.
  auto jpeg = EncodeJPEG(image, 88, 0);
  if (!jpeg) return {};
  Frame f;
  f.Blob = ITermSequence(*jpeg, c, r);
  f.Rows = r;
  return f;
}

Frame Sixel::Render(const Image& image, int cols, int rows) const {
  // Nothing to scale: an empty frame rather than a division by zero.
  if (image.Empty() || opts.CellW < 1 || opts.CellH < 1) return {};
  const int W = image.Width, H = image.Height;
  auto [c, r] = Fit(W, H, cols, rows, opts.CellW, opts.CellH);
  std::int64_t w = std::int64_t{c} * opts.CellW;
  std::int64_t h = H * w / W;
  if (h > std::int64_t{r} * opts.CellH) {
    h = std::int64_t{r} * opts.CellH;
    w = W * h / H;
  }
  // A sliver of a picture still takes one pixel.
  w = std::max<std::int64_t>(w, 1);
  h = std::max<std::int64_t>(h, 1);
  Image scaled = Resize(image, static_cast<int>(w), static_cast<int>(h), true);
  Frame f;
  f.Blob = EncodeSixel(scaled);
  f.Rows = static_cast<int>((h + opts.CellH - 1) / opts.CellH);
  return f;
}

}  // namespace quoll::render
