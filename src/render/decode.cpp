// Decoding PNG (libspng), JPEG (TurboJPEG) and the first frame of a GIF
// (giflib) into RGBA. Pictures come from the network and from users, so the
// size is checked before any pixel memory is taken, and a damaged file gives
// the decoder's complaint as an error, never a crash.
#include <gif_lib.h>
#include <spng.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "render/image.h"

namespace quoll::render {
namespace {

// Decoder messages such as "Premature end of JPEG file\n" become "premature end of JPEG file",
// which reads well after the colon in damaged().
std::string lowerFirst(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  while (!s.empty() && (s.back() == '.' || s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Every decoding failure of a PNG, JPEG or GIF is worded through here, with the decoder's own
// reason after the colon.
Error damaged(std::string_view kind, std::string why) {
  return Error(fmt::format("the {} image is damaged : {}", kind, lowerFirst(std::move(why))));
}

// Sizes are checked in 64 bits so that no product overflows.
std::optional<Error> checkSize(std::string_view kind, std::int64_t w, std::int64_t h) {
  // A zero or negative side is reported as damage, while a side or area over the limits is
  // reported as too large.
  if (w <= 0 || h <= 0) return damaged(kind, "it has no size");
  if (w > kMaxSide || h > kMaxSide) {
    return Error(fmt::format("the image is too large : {}x{} is more than {} pixels on a side", w, h,
                             kMaxSide));
  }
  // Each side can be within kMaxSide while the area is still over kMaxPixels, so the product is
  // checked as well.
  if (w * h > kMaxPixels) {
    return Error(fmt::format("the image is too large : {}x{} is more than {} megapixels", w, h,
                             kMaxPixels / 1'000'000));
  }
  return std::nullopt;
}

// PNG

}  // namespace

Result<Image> DecodePNG(std::string_view bytes) {
  // The context is freed by the unique_ptr on every return below.
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
  if (!ctx) return Error("out of memory while decoding the png image");
  // A bad checksum on an optional chunk drops that chunk; on image data it is an error.
  spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
  // In libspng these cap each chunk at 1 MiB and the stored chunk data at 4 MiB, and the next call
  // caps width and height at 2^20.
  spng_set_chunk_limits(ctx.get(), 1u << 20, 4u << 20);
  spng_set_image_limits(ctx.get(), 1u << 20, 1u << 20);
  if (int r = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size())) {
    return damaged("png", spng_strerror(r));
  }
  spng_ihdr ihdr{};
  if (int r = spng_get_ihdr(ctx.get(), &ihdr)) return damaged("png", spng_strerror(r));
  // The header is checked before Blank allocates the pixel buffer.
  if (auto e = checkSize("png", ihdr.width, ihdr.height)) return *e;
  std::size_t size = 0;
  if (int r = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) {
    return damaged("png", spng_strerror(r));
  }
  Image img = Image::Blank(static_cast<int>(ihdr.width), static_cast<int>(ihdr.height));
  // spng_decode_image fills exactly size bytes, so the buffer for 4 bytes per pixel must have that
  // length.
  if (size != img.Pixels.size()) return damaged("png", "unexpected decoded size");
  // SPNG_DECODE_TRNS turns a tRNS chunk into alpha in the RGBA output.
  if (int r = spng_decode_image(ctx.get(), img.Pixels.data(), size, SPNG_FMT_RGBA8,
                                SPNG_DECODE_TRNS)) {
    return damaged("png", spng_strerror(r));
  }
  return img;
}

namespace {

// JPEG

// The orientation tag of a JPEG's Exif block (1 to 8), 1 when absent.
int exifOrientation(std::string_view b) {
  // The walk starts at 2 to skip the FF D8 start marker, then steps from one FF marker segment to
  // the next.
  auto u8 = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(b[i])); };
  std::size_t pos = 2;
  while (pos + 4 <= b.size() && u8(pos) == 0xFF) {
    unsigned marker = u8(pos + 1);
    if (marker == 0xDA || marker == 0xD9) break;  // image data or end: no more headers
    // The big-endian length counts its own two bytes. For FF E1 00 10 the payload is 14 bytes from
    // pos + 4, and the next marker is at pos + 18.
    std::size_t len = (u8(pos + 2) << 8) | u8(pos + 3);
    if (len < 2 || pos + 2 + len > b.size()) break;
    std::string_view seg = b.substr(pos + 4, len - 2);
    pos += 2 + len;
    // At least 14 bytes are needed: 6 for the Exif header and 8 for the TIFF header that rd reads
    // from.
    if (marker != 0xE1 || seg.size() < 14 || seg.substr(0, 6) != std::string_view("Exif\0\0", 6)) {
      continue;
    }
    std::string_view tiff = seg.substr(6);
    // "II" means little-endian TIFF and "MM" means big-endian; rd assembles the bytes in that
    // order.
    bool le = tiff.substr(0, 2) == "II";
    if (!le && tiff.substr(0, 2) != "MM") return 1;
    auto rd = [&](std::size_t i, int n) -> std::uint32_t {
      std::uint32_t v = 0;
      for (int k = 0; k < n; k++) {
        auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(tiff[i + k]));
        v = le ? v | (byte << (8 * k)) : (v << 8) | byte;
      }
      return v;
    };
    // The offset of the first IFD sits at byte 4 of the TIFF header and is relative to its start.
    std::size_t ifd = rd(4, 4);
    if (ifd + 2 > tiff.size()) return 1;
    std::size_t count = rd(ifd, 2);
    for (std::size_t i = 0; i < count; i++) {
      // Each IFD entry is 12 bytes: tag, type, count, then a 4-byte value field whose first two
      // bytes hold a SHORT.
      std::size_t e = ifd + 2 + 12 * i;
      if (e + 12 > tiff.size()) return 1;
      if (rd(e, 2) == 0x0112 && rd(e + 2, 2) == 3) {  // Orientation, a SHORT
        int v = static_cast<int>(rd(e + 8, 2));
        return v >= 1 && v <= 8 ? v : 1;
      }
    }
    // Only the first Exif segment found is read; if it has no orientation entry, the result is 1.
    return 1;
  }
  return 1;
}

// Turns a picture stored sideways or mirrored upright, as its tag asks.
Image orient(Image src, int orientation) {
  if (orientation <= 1) return src;
  const int w = src.Width, h = src.Height;
  // Tags 5 to 8 transpose the picture, so width and height trade places.
  const bool swap = orientation >= 5;
  Image out = Image::Blank(swap ? h : w, swap ? w : h);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      int dx = x, dy = y;
      switch (orientation) {
        case 2: dx = w - 1 - x; break;
        case 3: dx = w - 1 - x; dy = h - 1 - y; break;
        case 4: dy = h - 1 - y; break;
        case 5: dx = y; dy = x; break;
        // Case 6 turns the picture clockwise. With w = 4 and h = 2 the output is 2 x 4, and source
        // (0,0) goes to (1,0), its top-right corner.
        case 6: dx = h - 1 - y; dy = x; break;
        case 7: dx = h - 1 - y; dy = w - 1 - x; break;
        case 8: dx = y; dy = w - 1 - x; break;
      }
      // The destination row uses out.Width, which differs from w when the sides were swapped.
      std::memcpy(&out.Pixels[(static_cast<std::size_t>(dy) * out.Width + dx) * 4],
                  &src.Pixels[(static_cast<std::size_t>(y) * w + x) * 4], 4);
    }
  }
  return out;
}

}  // namespace

Result<Image> DecodeJPEG(std::string_view bytes, int minW, int minH) {
  // The TurboJPEG handle is destroyed by the unique_ptr on every return.
  std::unique_ptr<void, decltype(&tjDestroy)> tj(tjInitDecompress(), tjDestroy);
  if (!tj) return Error("out of memory while decoding the jpeg image");
  auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  auto size = static_cast<unsigned long>(bytes.size());
  int w = 0, h = 0, subsamp = -1, colorspace = -1;
  if (tjDecompressHeader3(tj.get(), data, size, &w, &h, &subsamp, &colorspace) != 0) {
    return damaged("jpeg", tjGetErrorStr2(tj.get()));
  }
  if (auto e = checkSize("jpeg", w, h)) return *e;
  // CMYK is decoded as 4 bytes per pixel, the same size as RGBA, so one buffer serves both.
  const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  const int orientation = exifOrientation(bytes);
  // minW and minH describe the upright picture; swapping them makes them apply to the sides as
  // stored.
  if (orientation >= 5) std::swap(minW, minH);  // stored sideways
  // The smallest of the decoder's scales (in eighths) that still gives the
  // size asked for: the inverse DCT then does most of the shrinking.
  int sw = w, sh = h;
  // With no minimum the full size is kept. Otherwise sw * sh starts at full size, so a factor is
  // chosen only if it is smaller.
  if (minW > 0 || minH > 0) {
    int n = 0;
    const tjscalingfactor* f = tjGetScalingFactors(&n);
    for (int i = 0; i < n; i++) {
      // Only factors of 1 or less are considered, so the decoder never enlarges.
      if (f[i].num > f[i].denom) continue;
      int fw = TJSCALED(w, f[i]), fh = TJSCALED(h, f[i]);
      // For w = 1920 and minW = 320, a scale of 1/8 gives 240, which is too small, and 1/4 gives
      // 480. The smallest area that still fits wins, so 480 is chosen.
      if (fw >= minW && fh >= minH && fw * fh < sw * sh) {
        sw = fw;
        sh = fh;
      }
    }
  }
  Image img = Image::Blank(sw, sh);
  // LIMITSCANS refuses progressive files built to take forever.
  if (tjDecompress2(tj.get(), data, size, img.Pixels.data(), sw, 0, sh, cmyk ? TJPF_CMYK : TJPF_RGBA,
                    TJFLAG_LIMITSCANS) != 0) {
    // The message is read before the handle is freed by returning.
    std::string why = tjGetErrorStr2(tj.get());
    // Warnings (stray bytes between markers and the like) leave a usable
    // picture; a file cut short does not.
    if (tjGetErrorCode(tj.get()) != TJERR_WARNING || why.find("Premature end") != std::string::npos) {
      return damaged("jpeg", why);
    }
  }
  if (cmyk) {
    // Adobe writes CMYK inverted, so each channel times K is the colour.
    for (std::size_t i = 0; i < img.Pixels.size(); i += 4) {
      // After a decode in TJPF_CMYK, K is in the fourth byte. A channel of 200 with K = 128
      // becomes 200 * 128 / 255 = 100, and alpha is then set opaque.
      unsigned k = img.Pixels[i + 3];
      for (int c = 0; c < 3; c++) img.Pixels[i + c] = static_cast<std::uint8_t>(img.Pixels[i + c] * k / 255);
      img.Pixels[i + 3] = 255;
    }
  }
  // The orientation is applied after scaling, so the turn works on the smaller picture.
  return orient(std::move(img), orientation);
}

namespace {

// GIF

struct Reader {
  // The input and a read cursor, handed to giflib as UserData for readGIF.
  std::string_view bytes;
  std::size_t pos = 0;
};

int readGIF(GifFileType* gif, GifByteType* buf, int len) {
  auto* r = static_cast<Reader*>(gif->UserData);
  // Copies no more than remains, so a short read at the end tells giflib the data ran out; a
  // negative len is treated as 0.
  std::size_t n = std::min(static_cast<std::size_t>(std::max(len, 0)), r->bytes.size() - r->pos);
  std::memcpy(buf, r->bytes.data() + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

// GifErrorString may return null for a code it does not know.
Error gifError(int code) {
  const char* s = GifErrorString(code);
  return damaged("gif", s ? s : "unknown error");
}

}  // namespace

Result<Image> DecodeGIF(std::string_view bytes, bool* animated) {
  // It is cleared first, so any early return leaves it false.
  if (animated) *animated = false;
  Reader reader{bytes};
  int err = 0;
  GifFileType* opened = DGifOpen(&reader, readGIF, &err);
  if (!opened) return gifError(err);
  // The close error is discarded; what has been decoded stands either way.
  auto close = [](GifFileType* g) {
    int e = 0;
    DGifCloseFile(g, &e);
  };
  std::unique_ptr<GifFileType, decltype(close)> gif(opened, close);

  // A graphics control extension before the first image sets its transparent index; otherwise no
  // index is transparent.
  int transparent = NO_TRANSPARENT_COLOR;
  std::optional<Image> canvas;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
      // Data after a complete first frame that cannot be read does not spoil it.
      if (canvas) break;
      return gifError(gif->Error);
    }
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) {
        if (canvas) break;
        return gifError(gif->Error);
      }
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && !canvas) {
        GraphicsControlBlock gcb{};
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      // Every sub-block is consumed so that the reader reaches the next record.
      while (ext) {
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) {
          if (canvas) break;
          return gifError(gif->Error);
        }
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    // A second image descriptor proves animation; only the first image is decoded.
    if (canvas) {  // a second frame: the first is all we show
      if (animated) *animated = true;
      break;
    }
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return gifError(gif->Error);
    const GifImageDesc& d = gif->Image;
    // A local colour table takes precedence over the global one.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map) return damaged("gif", "no colour table");
    if (auto e = checkSize("gif", d.Width, d.Height)) return *e;
    // The frame usually fills the logical screen; a frame reaching past it
    // widens the picture rather than being cut.
    std::int64_t cw = std::max<std::int64_t>(gif->SWidth, std::int64_t{d.Left} + d.Width);
    // With a 100 x 100 screen and a frame at Left = 90 and Width = 20, the canvas becomes 110
    // wide.
    std::int64_t ch = std::max<std::int64_t>(gif->SHeight, std::int64_t{d.Top} + d.Height);
    if (auto e = checkSize("gif", cw, ch)) return *e;
    canvas = Image::Blank(static_cast<int>(cw), static_cast<int>(ch));

    std::vector<GifPixelType> line(static_cast<std::size_t>(d.Width));
    auto drawRow = [&](int row) {
      std::uint8_t* out =
          &canvas->Pixels[((static_cast<std::size_t>(d.Top) + row) * canvas->Width + d.Left) * 4];
      for (int x = 0; x < d.Width; x++, out += 4) {
        int i = line[x];
        // Transparent pixels keep whatever Blank left in the canvas.
        if (i == transparent) continue;
        if (i < map->ColorCount) {
          out[0] = map->Colors[i].Red;
          out[1] = map->Colors[i].Green;
          out[2] = map->Colors[i].Blue;
        }
        out[3] = 255;
      }
    };
    // Interlaced rows come in four passes. For a height of 10 the order is 0, 8, then 4, then 2,
    // 6, then 1, 3, 5, 7, 9.
    static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < (d.Interlace ? 4 : 1); pass++) {
      int start = d.Interlace ? kStart[pass] : 0, step = d.Interlace ? kStep[pass] : 1;
      for (int row = start; row < d.Height; row += step) {
        // A first frame cut off mid-image is an error, unlike unreadable data that follows a
        // complete frame.
        if (DGifGetLine(gif.get(), line.data(), d.Width) == GIF_ERROR) return gifError(gif->Error);
        drawRow(row);
      }
    }
  }
  // The file had no image record before it ended.
  if (!canvas) return damaged("gif", "no frames");
  return std::move(*canvas);
}

Result<Image> Decode(std::string_view bytes, int minW, int minH) {
  using namespace std::string_view_literals;
  // The total size is capped before any decoder sees the bytes.
  if (bytes.size() > kMaxBytes) {
    return Error(fmt::format("the file is too large : at most {} MB", kMaxBytes >> 20));
  }
  // The leading signature bytes pick the decoder; the GIF path passes null, so animation is not
  // reported to the caller.
  if (bytes.substr(0, 8) == "\x89PNG\r\n\x1a\n"sv) return DecodePNG(bytes);
  if (bytes.substr(0, 3) == "\xff\xd8\xff"sv) return DecodeJPEG(bytes, minW, minH);
  if (bytes.substr(0, 6) == "GIF87a"sv || bytes.substr(0, 6) == "GIF89a"sv) {
    return DecodeGIF(bytes, nullptr);
  }
  return Error("not a picture : png, jpeg and gif can be shown");
}

// Reads only the header for the size, without decoding pixels or checking it against the pixel
// limits.
Result<Size> Measure(std::string_view b) {
  using namespace std::string_view_literals;
  auto u8 = [&](std::size_t i) { return static_cast<int>(static_cast<unsigned char>(b[i])); };
  // The PNG width and height are big-endian at bytes 16 to 23: after the 8-byte signature, the
  // IHDR length and its type.
  if (b.substr(0, 8) == "\x89PNG\r\n\x1a\n"sv && b.size() >= 24) {
    return Size{(u8(16) << 24) | (u8(17) << 16) | (u8(18) << 8) | u8(19),
                (u8(20) << 24) | (u8(21) << 16) | (u8(22) << 8) | u8(23)};
  }
  if ((b.substr(0, 6) == "GIF87a"sv || b.substr(0, 6) == "GIF89a"sv) && b.size() >= 10) {
    // A GIF stores the logical screen width and height little-endian at bytes 6 to 9.
    return Size{u8(6) | (u8(7) << 8), u8(8) | (u8(9) << 8)};
  }
  if (b.substr(0, 3) == "\xff\xd8\xff"sv) {
    std::unique_ptr<void, decltype(&tjDestroy)> tj(tjInitDecompress(), tjDestroy);
    int w = 0, h = 0, subsamp = -1, colorspace = -1;
    if (!tj || tjDecompressHeader3(tj.get(), reinterpret_cast<const unsigned char*>(b.data()),
                                   static_cast<unsigned long>(b.size()), &w, &h, &subsamp,
                                   &colorspace) != 0) {
      return damaged("jpeg", tj ? tjGetErrorStr2(tj.get()) : "out of memory");
    }
    // Orientations 5 to 8 are stored sideways, so the size is swapped to the upright one, as
    // DecodeJPEG produces it.
    if (exifOrientation(b) >= 5) std::swap(w, h);
    return Size{w, h};
  }
  return Error("not a picture : png, jpeg and gif can be shown");
}

}  // namespace quoll::render
