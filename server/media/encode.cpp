// Scaling, encoding and digests, and the processing of an upload.
#include <sodium.h>
#include <spng.h>
#include <stb_image_resize.h>
#include <turbojpeg.h>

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

Result<std::string> EncodeJPEG(const Image& image, int quality) {
  const Image* src = &image;
  Image flat;
  if (HasAlpha(image)) {
    flat = image;
    for (std::size_t i = 0; i < flat.Pixels.size(); i += 4) {
      unsigned a = flat.Pixels[i + 3];
      for (int c = 0; c < 3; c++) {
        flat.Pixels[i + c] = static_cast<std::uint8_t>((flat.Pixels[i + c] * a + 255 * (255 - a) + 127) / 255);
      }
      flat.Pixels[i + 3] = 255;
    }
    src = &flat;
  }
  std::unique_ptr<void, decltype(&tjDestroy)> tj(tjInitCompress(), tjDestroy);
  if (!tj) return Error("out of memory while encoding a jpeg image");
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  if (tjCompress2(tj.get(), src->Pixels.data(), src->Width, 0, src->Height, TJPF_RGBA, &buf, &size,
                  TJSAMP_420, std::clamp(quality, 1, 100), 0) != 0) {
    tjFree(buf);
    return Error(fmt::format("cannot encode a jpeg image : {}", tjGetErrorStr2(tj.get())));
  }
  std::string out(reinterpret_cast<const char*>(buf), size);
  tjFree(buf);
  return out;
}

Result<std::string> EncodePNG(const Image& image) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER),
                                                          spng_ctx_free);
  if (!ctx) return Error("out of memory while encoding a png image");
  // An opaque picture is written without its alpha channel: a quarter smaller.
  const bool alpha = HasAlpha(image);
  std::vector<std::uint8_t> rgb;
  const std::vector<std::uint8_t>* pixels = &image.Pixels;
  if (!alpha) {
    rgb.reserve(image.Pixels.size() / 4 * 3);
    for (std::size_t i = 0; i < image.Pixels.size(); i += 4) {
      rgb.insert(rgb.end(), image.Pixels.begin() + static_cast<std::ptrdiff_t>(i),
                 image.Pixels.begin() + static_cast<std::ptrdiff_t>(i) + 3);
    }
    pixels = &rgb;
  }
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(image.Width);
  ihdr.height = static_cast<std::uint32_t>(image.Height);
  ihdr.bit_depth = 8;
  ihdr.color_type = alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
  int r = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  if (!r) r = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
  if (!r) r = spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING);
  if (!r) r = spng_set_ihdr(ctx.get(), &ihdr);
  if (!r) {
    r = spng_encode_image(ctx.get(), pixels->data(), pixels->size(), SPNG_FMT_PNG,
                          SPNG_ENCODE_FINALIZE);
  }
  if (r) return Error(fmt::format("cannot encode a png image : {}", spng_strerror(r)));
  std::size_t len = 0;
  void* buf = spng_get_png_buffer(ctx.get(), &len, &r);
  if (!buf) return Error(fmt::format("cannot encode a png image : {}", spng_strerror(r)));
  std::string out(static_cast<const char*>(buf), len);
  std::free(buf);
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
