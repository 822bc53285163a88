// The media cache on disk and the decoded pictures in memory.
//
// Everything downloaded to be shown (pictures, video frame strips, sound
// tracks) is kept in the cache directory under the SHA-1 of its address, so
// showing it again does not download it again. Each use renews a file's time;
// Trim deletes the least recently used files once the cache grows past its
// limit. The cache takes no lock: a file deleted by a Trim running beside a
// Fetch is simply downloaded again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "api/client.h"
#include "base/result.h"
#include "render/image.h"

namespace quoll::media {

// Trimming starts above 300 MiB and stops at 225 MiB.
inline constexpr std::int64_t kTrimAbove = 314572800;
inline constexpr std::int64_t kTrimTo = 235929600;

// The cache directory inside a data directory.
std::filesystem::path cacheDir(const std::filesystem::path& dataDir);

// The cache file name of an address: 40 lower-case hexadecimal digits.
std::string CacheName(std::string_view url);

class Cache {
 public:
  explicit Cache(std::filesystem::path dir) : dir_(std::move(dir)) {}
  const std::filesystem::path& Dir() const { return dir_; }

  // The bytes of a server path: from the cache (renewing the file's time) or
  // downloaded and stored. A failed download stores nothing; a failed store
  // still returns the bytes.
  Result<std::string> Fetch(const api::Client& client, std::string_view path) const;
  // Fetch, then decode as PNG, JPEG or GIF (its first frame).
  Result<render::Image> Image(const api::Client& client, std::string_view path) const;
  // Deletes the oldest files while the cache holds more than `above` bytes,
  // until it holds at most `to`. Subdirectories are left alone; errors are
  // ignored.
  void Trim(std::int64_t above = kTrimAbove, std::int64_t to = kTrimTo) const;

 private:
  std::filesystem::path dir_;
};

// Decoded pictures by server path, kept for the whole run so that paging
// back never fetches or decodes again. Safe for use by several tasks at once.
class Store {
 public:
  using Picture = std::shared_ptr<const render::Image>;

  // The stored picture, or null.
  Picture Get(const std::string& path) const;
  void Put(const std::string& path, Picture picture);
  // The stored picture, or else the cache's: stored when it decodes. Two
  // tasks loading one path at once may both fetch it; the pictures are equal.
  Result<Picture> Load(const Cache& cache, const api::Client& client, const std::string& path);

 private:
  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, Picture> pictures_;
};

}  // namespace quoll::media
