// Image handling for quoll-server: telling a file's kind from its bytes,
// decoding PNG, JPEG and GIF, making the smaller versions of an upload, and
// drawing the demo network's pictures.
//
// Include as "server/media/media.h"; link quoll_server_media.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "render/image.h"

namespace quoll::server::media {

// What a file is, told from its first bytes. WebP, HEIF, MP4 and WebM are
// recognised so that they can be refused by name; only PNG, JPEG and GIF
// decode.
enum class Kind { Unknown, PNG, JPEG, GIF, WebP, HEIF, MP4, WebM };

Kind Sniff(std::string_view bytes);
std::string_view Name(Kind kind);         // "png", "jpeg", "gif", "webp", ..., "unknown"
std::string_view Extension(Kind kind);    // "png", "jpg", "gif", ... ("bin" when unknown)
std::string_view ContentType(Kind kind);  // "image/png", "video/mp4", ...

// Pictures are decoded and encoded by the client's image code, with its
// limits applied before anything is allocated for a decode.
using render::kMaxBytes;
using render::kMaxPixels;

// A decoded picture: RGBA, 8 bits a channel, rows top to bottom.
using render::Image;

// True when some pixel is not fully opaque.
using render::HasAlpha;

// Decodes a PNG, a JPEG (turned upright by its orientation tag) or the first
// frame of a GIF. Errors are lower-case sentences for the uploader.
Result<Image> Decode(std::string_view bytes);

// Scales down to the given width, keeping the aspect ratio (Catmull-Rom).
// An image already that narrow or narrower comes back unchanged.
Result<Image> Resize(const Image& image, int width);

// Transparent parts of a JPEG's source are put on white.
using render::EncodeJPEG;
// Fast rather than small: compression level 1, no row filters.
using render::EncodePNG;

// SHA-256 of the bytes in lower-case hexadecimal.
std::string Sha256Hex(std::string_view bytes);

// A smaller version of an upload, encoded.
struct Version {
  Kind Format = Kind::Unknown;  // JPEG, or PNG when the original has transparency
  int Width = 0;
  int Height = 0;
  std::string Bytes;
};

// Everything an image upload needs stored.
struct Processed {
  Kind Format = Kind::Unknown;  // of the original
  int Width = 0;                // of the original, upright
  int Height = 0;
  bool Alpha = false;     // the original has transparent pixels
  bool Animated = false;  // a GIF with more than one frame
  std::string SHA256;     // of the original bytes
  // Present only when the original is wider than 640 or 320 pixels;
  // otherwise the original serves for that size.
  std::optional<Version> W640;
  std::optional<Version> W320;
};

// Checks, decodes and scales an uploaded image in one go. Refuses kinds that
// are not supported with a message that names them.
Result<Processed> Process(std::string_view bytes);

// Pictures for the demo network, drawn by code and returned encoded. The same
// seed always gives the same bytes.
std::uint64_t SeedOf(std::string_view text);  // a seed from a name
std::string Avatar(std::uint64_t seed);       // 256x256 PNG, a geometric pattern
std::string Banner(std::uint64_t seed);       // 1500x500 JPEG, gradient and waves

enum class PictureKind { Mandelbrot, Plasma, Stripes, Gradient, Rings, Voronoi };
inline constexpr int kPictureKinds = 6;
// A post picture (JPEG); its size (landscape, square or portrait) is chosen by seed.
std::string Picture(PictureKind kind, std::uint64_t seed);

}  // namespace quoll::server::media
