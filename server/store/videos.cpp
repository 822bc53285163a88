// Video uploads, the GIF catalogue and the demonstration video. A video is
// processed (ffmpeg, outside any transaction) in a staging directory that
// becomes media/<id>/ once its row is written.
#include <sodium.h>

#include <algorithm>
#include <filesystem>

#include "base/files.h"
#include "base/text.h"
#include "server/media/media.h"
#include "server/media/video.h"
#include "store/internal.h"

namespace quoll::server::store {
namespace {

namespace fs = std::filesystem;
namespace m = quoll::server::media;

// Names a staging directory "incoming-" plus 16 hex digits from 8 random bytes. Concurrent uploads
// get separate directories, and the name never looks like a numeric media id.
std::string randomName() {
  unsigned char raw[8];
  randombytes_buf(raw, sizeof raw);
  static const char* hex = "0123456789abcdef";
  std::string out = "incoming-";
  for (unsigned char b : raw) {
    // High nibble first, then the low one: the byte 0xa7 gives "a7".
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// A GIF's id of the catalogue: digits only, so it can name a file.
bool gifId(std::string_view id) {
  // At most 20 digits. With nothing else allowed, an id cannot bring "/" or "." into gifPath.
  return !id.empty() && id.size() <= 20 && id.find_first_not_of("0123456789") == std::string_view::npos;
}

fs::path gifPath(const fs::path& data, std::string_view id) {
  return data / "gifs" / (std::string(id) + ".gif");
}

}  // namespace

Result<std::string> Store::uploadVideo(int64_t user, std::string_view bytes, std::string_view alt,
                                       std::string_view extension, bool gif, const VideoSource& source) {
  // The video is written and processed in staging, outside the transaction. Cleanup's destructor
  // removes staging on every early return, and is disarmed only once staging has become the media
  // directory.
  const fs::path staging = options_.data / "media" / randomName();
  std::error_code ec;
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code e;
      if (!dir.empty()) fs::remove_all(dir, e);
    }
  } cleanup{staging};
  const std::string original = "original." + std::string(extension);
  // WriteFileAtomic's Status is true on failure, so this branch is the failed write.
  if (WriteFileAtomic(staging / original, bytes, 0644, 0755))
    return Refuse(500, "storage", "the server could not store that file : try again later");
  m::VideoLimits limits;
  limits.seconds = static_cast<double>(limits_.video_duration);
  // ffmpeg processing runs under the same Decodes gate as image decodes, so its memory counts
  // against the same places.
  auto video = Decodes().Run([&] { return m::ProcessVideo(staging / original, staging, limits); });
  if (!video) return Refuse(422, "unsupported", video.error().text);
  int64_t now = Now();
  return db_->Write([&](Conn& c) -> Result<std::string> {
    // duration_ms is Frames*1000/FPS: 300 frames at 25 fps give 12000. Audio is recorded only when
    // the upload is not a GIF, so a GIF always plays silent.
    c.Prepare(
         "INSERT INTO media (owner, kind, width, height, alt, sha256, original, created, duration_ms, fps, "
         "frames, frame_width, frame_height, audio, hd, gif, source_name, source_url) "
         "VALUES (?1, 'video', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)")
        .Bind(1, user)
        .Bind(2, video->Width)
        .Bind(3, video->Height)
        .Bind(4, alt)
        .Bind(5, m::Sha256Hex(bytes))
        .Bind(6, original)
        .Bind(7, now)
        .Bind(8, static_cast<int64_t>(video->Frames) * 1000 / video->FPS)
        .Bind(9, video->FPS)
        .Bind(10, video->Frames)
        .Bind(11, video->FrameWidth)
        .Bind(12, video->FrameHeight)
        .Bind(13, video->Audio && !gif ? 1 : 0)
        .Bind(14, video->HD ? 1 : 0)
        .Bind(15, gif ? 1 : 0)
        .Bind(16, source.name)
        .Bind(17, source.url)
        .Run();
    // Any directory already under the new id is removed before staging is renamed onto it. After a
    // rename error the refusal rolls the row back and Cleanup removes staging; after success the
    // path is cleared so the moved files stay.
    int64_t id = c.LastId();
    std::error_code e;
    const fs::path dir = options_.data / "media" / std::to_string(id);
    fs::remove_all(dir, e);
    fs::rename(staging, dir, e);
    if (e) return Refuse(500, "storage", "the server could not store that file : try again later");
    cleanup.dir.clear();
    View v(c, user, now, options_.public_url);
    return Wrap("media", v.Media(id));
  });
}

Result<std::string> Store::GIFs(std::string_view words, int64_t limit) {
  // limit is held to 1..50: a request for 0 gets 1, and one for 500 gets 50.
  limit = std::clamp<int64_t>(limit, 1, 50);
  // Each word must appear in the title or the tags.
  std::vector<std::string> terms;
  // The words are lowered and split on spaces and tabs, and empty pieces are skipped: "  cat
  // dance" gives two terms. Blank words give none, and then every row matches.
  std::string lower = ToLower(TrimSpace(words));
  for (size_t i = 0; i < lower.size();) {
    size_t j = lower.find_first_of(" \t", i);
    if (j == std::string::npos) j = lower.size();
    if (j > i) terms.push_back(lower.substr(i, j - i));
    i = j + 1;
  }
  return db_->Read([&](Conn& c) -> Result<std::string> {
    auto s = c.Prepare("SELECT id, title, tags, width, height FROM gifs ORDER BY imports DESC, created DESC, id DESC");
    std::string out = "{\"gifs\":[";
    int64_t n = 0;
    // Rows come most imported first, then newest. Matching is a substring test done here, so rows
    // are read until limit matches are found or none are left; n counts matches, and a comma goes
    // before every entry but the first.
    while (n < limit && s.Step()) {
      std::string hay = ToLower(s.Text("title") + " " + s.Text("tags"));
      bool all = std::all_of(terms.begin(), terms.end(),
                             [&](const std::string& t) { return hay.find(t) != std::string::npos; });
      if (!all) continue;
      if (n++) out += ',';
      std::string id = s.Text("id"), address = "/gifs/" + id + ".gif";
      Obj g(out);
      // Both preview and gif point at the one served file, and mp4 is empty.
      g.Str("id", id).Str("title", s.Text("title")).Str("preview", address).Str("gif", address).Str("mp4", "");
      g.Int("width", s.Int("width")).Int("height", s.Int("height")).End();
    }
    out += "]}";
    return out;
  });
}

Result<std::string> Store::ImportGIF(int64_t user, std::string_view id) {
  // The id is checked before any database or file access. A bad id, a missing row and a missing
  // file all answer the same not-found.
  if (!gifId(id)) return NotFound("no such GIF");
  auto exists = db_->Read([&](Conn& c) -> Result<bool> {
    auto s = c.Prepare("SELECT 1 FROM gifs WHERE id = ?1");
    s.Bind(1, id);
    return s.Step();
  });
  if (!exists) return exists.error();
  if (!*exists) return NotFound("no such GIF");
  auto bytes = ReadFile(gifPath(options_.data, id));
  if (!bytes) return NotFound("no such GIF");
  auto r = uploadVideo(user, *bytes, "", "gif", true,
                       VideoSource{"KLIPY", options_.public_url + "/gifs/" + std::string(id) + ".gif"});
  if (!r) return r;
  // The import count rises only after the upload succeeded, in a transaction of its own. On
  // success the upload's answer is returned.
  auto counted = db_->Write([&](Conn& c) -> Result<bool> {
    c.Prepare("UPDATE gifs SET imports = imports + 1 WHERE id = ?1").Bind(1, id).Run();
    return true;
  });
  if (!counted) return counted.error();
  return r;
}

Status Store::AddGIF(std::string_view id, std::string_view title, std::string_view tags, std::string_view bytes) {
  if (!gifId(id)) return Invalid("a GIF id is made of digits");
  // Measure must accept the bytes before anything is stored. The file is then written before the
  // row, and INSERT OR REPLACE lets a repeated id take the new title, tags, size and time.
  auto size = render::Measure(bytes);
  if (!size) return size.error();
  if (auto err = WriteFileAtomic(gifPath(options_.data, id), bytes, 0644, 0755)) return err;
  int64_t now = Now();
  auto r = db_->Write([&](Conn& c) -> Result<bool> {
    c.Prepare("INSERT OR REPLACE INTO gifs (id, title, tags, width, height, created) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .Bind(1, id)
        .Bind(2, title)
        .Bind(3, tags)
        .Bind(4, size->Width)
        .Bind(5, size->Height)
        .Bind(6, now)
        .Run();
    return true;
  });
  if (!r) return r.error();
  return Ok();
}

std::optional<MediaFile> Store::GIFFile(std::string_view name) {
  if (!EndsWith(name, ".gif")) return std::nullopt;
  // "123.gif" gives the id "123". A name without ".gif" or with non-digits gives none. Only the
  // file on disk is checked, not the gifs table.
  std::string_view id = name.substr(0, name.size() - 4);
  if (!gifId(id)) return std::nullopt;
  fs::path path = gifPath(options_.data, id);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  return MediaFile{path, "image/gif"};
}

Result<std::string> Store::BadApple() {
  return db_->Read([&](Conn& c) -> Result<std::string> {
    auto s = c.Prepare("SELECT media FROM easter WHERE name = 'badapple'");
    if (!s.Step()) return Refuse(404, "not_found", "this server has no demonstration video");
    // Viewer 0 renders the medium as a reader without a session sees it.
    View v(c, 0, Now(), options_.public_url);
    return Wrap("media", v.Media(s.Int("media")));
  });
}

Status Store::SetBadApple(int64_t media) {
  auto r = db_->Write([&](Conn& c) -> Result<bool> {
    // The one 'badapple' row is replaced on each call, so the latest medium set is the one served.
    c.Prepare("INSERT OR REPLACE INTO easter (name, media) VALUES ('badapple', ?1)").Bind(1, media).Run();
    return true;
  });
  if (!r) return r.error();
  return Ok();
}

}  // namespace quoll::server::store
