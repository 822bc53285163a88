// A decoded picture in memory, the decoders that make one from PNG, JPEG or
// GIF bytes, and the encoders that turn one into PNG or JPEG bytes. Nothing
// here touches files or the network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quoll::render {

// RGBA, 8 bits a channel, alpha not premultiplied, rows top to bottom.
struct Image {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Pixels;  // Width * Height * 4 bytes

  // A picture of the given size, every pixel transparent black.
  static Image Blank(int width, int height);
  bool Empty() const { return Width < 1 || Height < 1; }
  const std::uint8_t* At(int x, int y) const {
    return &Pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) +
                    static_cast<std::size_t>(x)) * 4];
  }
  std::uint8_t* At(int x, int y) {
    return &Pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) +
                    static_cast<std::size_t>(x)) * 4];
  }
};

// Limits checked before anything is allocated for a decode: pictures come
// from the network and are untrusted.
inline constexpr std::size_t kMaxBytes = 64u << 20;
inline constexpr std::int64_t kMaxPixels = 40'000'000;
inline constexpr std::int64_t kMaxSide = 16384;

// Decodes a PNG, a JPEG or the first frame of a GIF, told by the content.
// Errors are lower-case sentences: a damaged file gives the decoder's
// complaint, a picture beyond the limits says so. A JPEG may come out
// smaller, but at least minW x minH when it is that large (0: full size).
Result<Image> Decode(std::string_view bytes, int minW = 0, int minH = 0);
Result<Image> DecodePNG(std::string_view bytes);
// Turned upright by its orientation tag. With a least size, decoded at the
// smallest of the decoder's scales (in eighths) that still gives it: the
// inverse DCT does most of the shrinking for much less work.
Result<Image> DecodeJPEG(std::string_view bytes, int minW = 0, int minH = 0);
// For an animated GIF the first frame; *animated tells whether more follow.
Result<Image> DecodeGIF(std::string_view bytes, bool* animated = nullptr);

// The width and height a PNG, JPEG (upright) or GIF declares, read from its
// header without decoding.
struct Size {
  int Width = 0;
  int Height = 0;
};
Result<Size> Measure(std::string_view bytes);

// True when some pixel is not fully opaque.
bool HasAlpha(const Image& image);
// True when some pixel is fully transparent.
bool HasTransparent(const Image& image);

// PNG, fast rather than small: compression level 1 and no row filters. An
// opaque picture is written without its alpha channel.
Result<std::string> EncodePNG(const Image& image);
// JPEG with 4:2:0 chroma. Transparent parts are put on the given grey
// background (white unless told).
Result<std::string> EncodeJPEG(const Image& image, int quality = 85, std::uint8_t background = 255);

// Standard base64 with padding.
std::string Base64(std::string_view bytes);

}  // namespace quoll::render
