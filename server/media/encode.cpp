// Scaling, encoding and digests, and the processing of an upload.
#include <sodium.h>
#include <stb_image_resize.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "server/media/decode.h"

namespace quoll::server::media {

Result<Image> Resize(const Image& image, int width) {
  if (width <= 0) return Error("cannot scale an image to no width");
  if (width >= image.Width) return image;
  int height = std::max(1, static_cast<int>(std::lround(static_cast<double>(image.Height) * width /
                                                        image.Width)));
  Image out;
  out.Width = width;
  out.Height = height;
  out.Pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  // Channel 3 is alpha: stb weighs colours by it, so transparent pixels do
  // not bleed their hidden colour into the edges.
  if (!stbir_resize_uint8_generic(image.Pixels.data(), image.Width, image.Height, 0,
                                  out.Pixels.data(), width, height, 0, 4, 3, 0, STBIR_EDGE_CLAMP,
                                  STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_SRGB, nullptr)) {
    return Error("out of memory while scaling the image");
  }
  return out;
}

std::string Sha256Hex(std::string_view bytes) {
  [[maybe_unused]] static const int ready = sodium_init();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

Result<Processed> Process(std::string_view bytes) {
  Processed p;
  p.Format = Sniff(bytes);
  auto image = detail::decodeAs(bytes, p.Format, &p.Animated);
  if (!image) return image.error();
  p.Width = image->Width;
  p.Height = image->Height;
  p.Alpha = HasAlpha(*image);
  p.SHA256 = Sha256Hex(bytes);

  // Each version is scaled from the one before it: cheaper than going back
  // to a large original, and as sharp.
  const Image* from = &image.value();
  Image scaled;
  for (auto [width, slot] : {std::pair{640, &p.W640}, std::pair{320, &p.W320}}) {
    if (p.Width <= width) continue;
    auto small = Resize(*from, width);
    if (!small) return small.error();
    scaled = std::move(*small);
    from = &scaled;
    auto encoded = p.Alpha ? EncodePNG(scaled) : EncodeJPEG(scaled, 85);
    if (!encoded) return encoded.error();
    *slot = Version{p.Alpha ? Kind::PNG : Kind::JPEG, scaled.Width, scaled.Height,
                    std::move(*encoded)};
  }
  return p;
}

}  // namespace quoll::server::media
