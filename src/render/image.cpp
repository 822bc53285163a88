// PNG (libspng) and JPEG (TurboJPEG) encoding, and base64.
#include "render/image.h"

#include <spng.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

namespace quoll::render {

// Negative sizes are raised to 0, which gives an empty picture with no pixels. Both sides are
// widened to size_t before multiplying, so a large width times height is not computed in int.
// Every byte is zero, so every pixel is transparent black.
Image Image::Blank(int width, int height) {
  Image img;
  img.Width = std::max(width, 0);
  img.Height = std::max(height, 0);
  img.Pixels.assign(static_cast<std::size_t>(img.Width) * static_cast<std::size_t>(img.Height) * 4,
                    0);
  return img;
}

// The scan starts at index 3 and steps by 4, so it reads only the alpha byte of each pixel. It
// stops at the first alpha below 255. An empty pixel vector gives false.
bool HasAlpha(const Image& image) {
  for (std::size_t i = 3; i < image.Pixels.size(); i += 4) {
    if (image.Pixels[i] != 255) return true;
  }
  return false;
}

// This is the same walk over the alpha bytes, but only alpha 0 counts.
bool HasTransparent(const Image& image) {
  for (std::size_t i = 3; i < image.Pixels.size(); i += 4) {
    if (image.Pixels[i] == 0) return true;
  }
  return false;
}

Result<std::string> EncodePNG(const Image& image) {
  if (image.Empty()) return Error("cannot encode an empty picture");
  // The unique_ptr frees the context on every return below, whether it succeeds or fails.
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER),
                                                          spng_ctx_free);
  if (!ctx) return Error("out of memory while encoding a png image");
  const bool alpha = HasAlpha(image);
  std::vector<std::uint8_t> rgb;
  const std::vector<std::uint8_t>* pixels = &image.Pixels;
  // An opaque picture is copied as 3 bytes a pixel: a 2 x 1 picture's 8 RGBA bytes become 6 RGB
  // bytes. The colour type below has to agree with the buffer that pixels points to.
  if (!alpha) {
    rgb.resize(image.Pixels.size() / 4 * 3);
    const std::uint8_t* s = image.Pixels.data();
    std::uint8_t* d = rgb.data();
    for (std::size_t i = 0, n = image.Pixels.size() / 4; i < n; i++, s += 4, d += 3) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
    pixels = &rgb;
  }
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(image.Width);
  ihdr.height = static_cast<std::uint32_t>(image.Height);
  ihdr.bit_depth = 8;
  ihdr.color_type = alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
  // Each step runs only while every earlier call returned 0. The first nonzero code skips the rest
  // and is reported by spng_strerror.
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
  // The PNG bytes are copied into the string, and then the buffer is released with std::free.
  void* buf = spng_get_png_buffer(ctx.get(), &len, &r);
  if (!buf) return Error(fmt::format("cannot encode a png image : {}", spng_strerror(r)));
  std::string out(static_cast<const char*>(buf), len);
  std::free(buf);
  return out;
}

Result<std::string> EncodeJPEG(const Image& image, int quality, std::uint8_t background) {
  if (image.Empty()) return Error("cannot encode an empty picture");
  const Image* src = &image;
  Image flat;
  // Each channel is blended over the background with rounding. For a = 128, a channel of 200 and
  // background 255: (25600 + 32385 + 127) / 255 = 227. Alpha is then set to 255. Only the copy is
  // changed.
  if (HasAlpha(image)) {
    flat = image;
    for (std::size_t i = 0; i < flat.Pixels.size(); i += 4) {
      unsigned a = flat.Pixels[i + 3];
      for (int c = 0; c < 3; c++) {
        flat.Pixels[i + c] =
            static_cast<std::uint8_t>((flat.Pixels[i + c] * a + background * (255 - a) + 127) / 255);
      }
      flat.Pixels[i + 3] = 255;
    }
    src = &flat;
  }
  std::unique_ptr<void, decltype(&tjDestroy)> tj(tjInitCompress(), tjDestroy);
  if (!tj) return Error("out of memory while encoding a jpeg image");
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // A pitch of 0 lets TurboJPEG take the row length from the width and TJPF_RGBA. The quality is
  // clamped, so 0 becomes 1 and 150 becomes 100. buf starts as nullptr so that the library
  // allocates it.
  if (tjCompress2(tj.get(), src->Pixels.data(), src->Width, 0, src->Height, TJPF_RGBA, &buf, &size,
                  TJSAMP_420, std::clamp(quality, 1, 100), 0) != 0) {
    tjFree(buf);
    return Error(fmt::format("cannot encode a jpeg image : {}", tjGetErrorStr2(tj.get())));
  }
  std::string out(reinterpret_cast<const char*>(buf), size);
  tjFree(buf);
  return out;
}

std::string Base64(std::string_view in) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The output is sized for whole 4-character groups and pre-filled with '='. The tail below only
  // overwrites the characters it has data for, so the padding is already in place. For example, 5
  // bytes give 8 characters.
  std::string out((in.size() + 2) / 3 * 4, '=');
  auto* s = reinterpret_cast<const unsigned char*>(in.data());
  char* d = out.data();
  std::size_t i = 0;
  // Three input bytes form a 24-bit value, which is cut into four 6-bit alphabet indices.
  for (; i + 3 <= in.size(); i += 3, d += 4) {
    std::uint32_t v = (std::uint32_t{s[i]} << 16) | (std::uint32_t{s[i + 1]} << 8) | s[i + 2];
    d[0] = kAlphabet[v >> 18];
    d[1] = kAlphabet[(v >> 12) & 63];
    d[2] = kAlphabet[(v >> 6) & 63];
    d[3] = kAlphabet[v & 63];
  }
  // One leftover byte writes two characters and leaves "==": "M" gives "TQ==". Two leftover bytes
  // write three characters and leave "=".
  if (std::size_t rest = in.size() - i) {
    std::uint32_t v = std::uint32_t{s[i]} << 16;
    if (rest == 2) v |= std::uint32_t{s[i + 1]} << 8;
    d[0] = kAlphabet[v >> 18];
    d[1] = kAlphabet[(v >> 12) & 63];
    if (rest == 2) d[2] = kAlphabet[(v >> 6) & 63];
  }
  return out;
}

}  // namespace quoll::render
