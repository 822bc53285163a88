// Decoding uploads: the kinds that are not pictures are refused by name.
#include "server/media/decode.h"

#include <fmt/format.h>

namespace quoll::server::media {

namespace detail {

// Cleared first, so *animated reads false after any error and for every kind except GIF.
Result<Image> decodeAs(std::string_view bytes, Kind kind, bool* animated) {
  if (animated) *animated = false;
  // The size test runs before the kind switch, so an oversized file of any kind, Unknown included,
  // gets this message.
  if (bytes.size() > kMaxBytes) {
    return Error(fmt::format("the file is too large : at most {} MB", kMaxBytes >> 20));
  }
  switch (kind) {
    case Kind::PNG: return render::DecodePNG(bytes);
    case Kind::JPEG: return render::DecodeJPEG(bytes);
    case Kind::GIF: return render::DecodeGIF(bytes, animated);
    case Kind::Unknown:
      return Error("unrecognised file : upload a png, jpeg or gif image");
    // WebP, HEIF, MP4 and WebM end up here and are refused under their own names.
    default:
      return Error(fmt::format("{} files are not supported yet : upload a png, jpeg or gif image",
                               Name(kind)));
  }
}

}  // namespace detail

Result<Image> Decode(std::string_view bytes) {
  // Passing nullptr means callers of Decode never learn whether a GIF is animated.
  return detail::decodeAs(bytes, Sniff(bytes), nullptr);
}

}  // namespace quoll::server::media
