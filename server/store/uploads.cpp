// Image uploads: checked and scaled by the server's image code, kept under
// media/<id>/ in the data directory with names of our own making.
#include "base/files.h"
#include "base/text.h"
#include "server/media/media.h"
#include "store/internal.h"

namespace quoll::server::store {
namespace {

namespace m = quoll::server::media;

// Builds a stored name such as "w640.jpg" from a fixed stem and the extension of the detected
// kind, so nothing the client names ever reaches the disk.
std::string fileName(std::string_view stem, m::Kind kind) {
  return std::string(stem) + "." + std::string(m::Extension(kind));
}

// Gives the content type from a stored name's extension. Any name not matched is sent as
// application/octet-stream.
std::string contentType(std::string_view name) {
  if (EndsWith(name, ".png")) return "image/png";
  if (EndsWith(name, ".jpg")) return "image/jpeg";
  if (EndsWith(name, ".gif")) return "image/gif";
  if (EndsWith(name, ".json")) return "application/json";
  if (EndsWith(name, ".mp3")) return "audio/mpeg";
  if (EndsWith(name, ".mp4")) return "video/mp4";
  if (EndsWith(name, ".webm")) return "video/webm";
  return "application/octet-stream";
}

}  // namespace

Result<std::string> Store::Upload(int64_t user, std::string_view bytes, std::string_view alt_in) {
  // The size is checked first, so an oversized body gets a 413 before it is sniffed or decoded.
  // The message gives media_size >> 20 in MB: 16 for the default 16 << 20.
  if (static_cast<int64_t>(bytes.size()) > limits_.media_size)
    return Refuse(413, "too_large",
                  "that file is too large : at most " + std::to_string(limits_.media_size >> 20) + " MB");
  if (bytes.empty()) return Invalid("that file is empty");
  auto alt = LineField(alt_in, "the alternative text", 1000);
  if (!alt) return alt.error();
  // The kind is told from the bytes. MP4 and WebM go straight to the video path; other bytes are
  // decoded under the Decodes gate, which lets only its places run at once.
  const m::Kind kind = m::Sniff(bytes);
  if (kind == m::Kind::MP4 || kind == m::Kind::WebM)
    return uploadVideo(user, bytes, *alt, m::Extension(kind), false, {});
  auto done = Decodes().Run([&] { return m::Process(bytes); });
  if (!done) return Refuse(422, "unsupported", done.error().text);
  // An animated GIF plays as a silent looping video.
  if (done->Animated) return uploadVideo(user, bytes, *alt, "gif", true, {});

  std::string original = fileName("original", done->Format);
  // w640 and w320 stay empty when Process made no smaller version. The row then holds empty names,
  // which File skips.
  std::string w640 = done->W640 ? fileName("w640", done->W640->Format) : "";
  std::string w320 = done->W320 ? fileName("w320", done->W320->Format) : "";
  int64_t now = Now();
  return db_->Write([&](Conn& c) -> Result<std::string> {
    c.Prepare(
         "INSERT INTO media (owner, kind, width, height, alt, sha256, original, w640, w320, created) "
         "VALUES (?1, 'image', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
        .Bind(1, user)
        .Bind(2, done->Width)
        .Bind(3, done->Height)
        .Bind(4, *alt)
        .Bind(5, done->SHA256)
        .Bind(6, original)
        .Bind(7, w640)
        .Bind(8, w320)
        .Bind(9, now)
        .Run();
    // The new row's id names the directory, so the files are written inside the transaction, after
    // the insert. A failed write answers a refusal, which rolls the row back.
    int64_t id = c.LastId();
    auto dir = options_.data / "media" / std::to_string(id);
    auto write = [&](const std::string& name, std::string_view data) -> Status {
      return WriteFileAtomic(dir / name, data, 0644, 0755);
    };
    Status err = write(original, bytes);
    if (!err && done->W640) err = write(w640, done->W640->Bytes);
    if (!err && done->W320) err = write(w320, done->W320->Bytes);
    if (err) return Refuse(500, "storage", "the server could not store that file : try again later");
    View v(c, user, now, options_.public_url);
    return Wrap("media", v.Media(id));
  });
}

Result<std::optional<MediaFile>> Store::File(int64_t id, std::string_view name) {
  return db_->Read([&](Conn& c) -> Result<std::optional<MediaFile>> {
    auto s = c.Prepare("SELECT kind, original, w640, w320, hd, audio FROM media WHERE id = ?1");
    s.Bind(1, id);
    // An unknown id answers none, not an error, just as a name that matches no stored file does.
    if (!s.Step()) return std::optional<MediaFile>();
    std::string original = s.Text("original");
    std::vector<std::string> names = {original, s.Text("w640"), s.Text("w320")};
    // Videos add the names their processing leaves in the directory: poster, frames and index
    // always, the HD pair when hd is set, and audio.mp3 when audio is set.
    if (s.Text("kind") == "video") {
      for (const char* n : {"poster.jpg", "frames.jpg", "index.json"}) names.emplace_back(n);
      if (s.Int("hd")) names.insert(names.end(), {"frames_hd.jpg", "index_hd.json"});
      if (s.Int("audio")) names.emplace_back("audio.mp3");
    }
    // Only names this server gave the files are served; the one asked for is
    // compared with them, never used to build a path.
    for (const std::string& stored : names) {
      if (stored.empty()) continue;
      // "download" stands for the original file under whatever name it was stored.
      if (name == stored || (name == "download" && stored == original))
        return std::optional<MediaFile>(
            MediaFile{options_.data / "media" / std::to_string(id) / stored, contentType(stored)});
    }
    return std::optional<MediaFile>();
  });
}

}  // namespace quoll::server::store
