// Telling a file's kind from its first bytes.
#include <array>

#include "server/media/media.h"

namespace quoll::server::media {
namespace {

struct KindInfo {
  Kind kind;
  std::string_view name, extension, content_type;
};

constexpr std::array<KindInfo, 8> kKinds{{
    {Kind::Unknown, "unknown", "bin", "application/octet-stream"},
    {Kind::PNG, "png", "png", "image/png"},
    {Kind::JPEG, "jpeg", "jpg", "image/jpeg"},
    {Kind::GIF, "gif", "gif", "image/gif"},
    {Kind::WebP, "webp", "webp", "image/webp"},
    {Kind::HEIF, "heif", "heic", "image/heif"},
    {Kind::MP4, "mp4", "mp4", "video/mp4"},
    {Kind::WebM, "webm", "webm", "video/webm"},
}};

// Searches kKinds in order; a Kind with no entry falls back to the first entry, so Name, Extension
// and ContentType give "unknown", "bin" and "application/octet-stream".
const KindInfo& info(Kind kind) {
  for (const auto& k : kKinds) {
    if (k.kind == kind) return k;
  }
  return kKinds[0];
}

// The length test comes first, so input shorter than offset plus magic returns false rather than
// letting substr throw or compare a shortened slice.
bool at(std::string_view bytes, std::size_t offset, std::string_view magic) {
  return bytes.size() >= offset + magic.size() && bytes.substr(offset, magic.size()) == magic;
}

}  // namespace

Kind Sniff(std::string_view b) {
  using namespace std::string_view_literals;
  if (at(b, 0, "\x89PNG\r\n\x1a\n"sv)) return Kind::PNG;
  if (at(b, 0, "\xff\xd8\xff"sv)) return Kind::JPEG;
  if (at(b, 0, "GIF87a"sv) || at(b, 0, "GIF89a"sv)) return Kind::GIF;
  if (at(b, 0, "RIFF"sv) && at(b, 8, "WEBP"sv)) return Kind::WebP;
  if (at(b, 0, "\x1a\x45\xdf\xa3"sv)) return Kind::WebM;  // EBML: WebM and Matroska
  // The size test stops a box cut off before its brand from being called MP4; a file of 8 to 11
  // bytes starting this way reads as Unknown.
  if (at(b, 4, "ftyp"sv) && b.size() >= 12) {
    // ISO media files share one container; the major brand tells still
    // pictures (HEIC, AVIF) from videos.
    static constexpr std::array<std::string_view, 10> kStill{
        "heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1", "avif", "avis"};
    for (auto brand : kStill) {
      // Compares bytes 8 to 11, the major brand, with each listed still-picture brand.
      if (b.substr(8, 4) == brand) return Kind::HEIF;
    }
    // Every ftyp file whose brand is not in kStill is reported as MP4.
    return Kind::MP4;
  }
  return Kind::Unknown;
}

std::string_view Name(Kind kind) { return info(kind).name; }
std::string_view Extension(Kind kind) { return info(kind).extension; }
std::string_view ContentType(Kind kind) { return info(kind).content_type; }

}  // namespace quoll::server::media
