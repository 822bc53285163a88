/*
 * Keeps downloaded media on disk, each file named by a hex digest of its address, and decoded
 * pictures in memory. Fetch reads the file for the client's URL, renewing its write time on a hit,
 * or else downloads and stores it; Image decodes what Fetch returns. Trim deletes files oldest
 * write time first. Store::Load tries its map, then Cache::Image, and keeps the result.
 */
#include "media/cache.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "base/files.h"

namespace quoll::media {
namespace fs = std::filesystem;

fs::path cacheDir(const fs::path& dataDir) { return dataDir / "cache"; }

std::string CacheName(std::string_view url) {
  unsigned char digest[20];
  std::size_t len = 0;
  EVP_Q_digest(nullptr, "SHA1", nullptr, url.data(), url.size(), digest, &len);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(40);
  // Each digest byte becomes two digits, high nibble first: 0xa7 gives "a7".
  for (std::size_t i = 0; i < len; i++) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

Result<std::string> Cache::Fetch(const api::Client& client, std::string_view path) const {
  const fs::path file = dir_ / CacheName(client.URL(path));
  if (auto cached = ReadFile(file)) {
    std::error_code ec;
    // Trim sorts by write time, so renewing it keeps files in use from being deleted first; a
    // failure here is ignored.
    fs::last_write_time(file, fs::file_time_type::clock::now(), ec);  // the time of last use
    return std::move(*cached);
  }
  auto bytes = client.Download(path);
  if (!bytes) return bytes.error();
  // Written under a temporary name and renamed, so a write cut short never
  // leaves a file that a later read would take for the whole picture.
  (void)WriteFileAtomic(file, *bytes, 0600, 0700);
  return bytes;
}

Result<render::Image> Cache::Image(const api::Client& client, std::string_view path) const {
  auto bytes = Fetch(client, path);
  if (!bytes) return bytes.error();
  return render::Decode(*bytes);
}

void Cache::Trim(std::int64_t above, std::int64_t to) const {
  struct Item {
    fs::path path;
    std::int64_t size;
    std::int64_t time;
  };
  std::vector<Item> items;
  std::int64_t total = 0;
  std::error_code ec;
  fs::directory_iterator it(dir_, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code e;
    if (it->is_directory(e) || e) continue;
    auto size = it->file_size(e);
    if (e) continue;
    auto time = it->last_write_time(e);
    if (e) continue;
    // Only compared between files, so the clock's epoch does not matter.
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
    items.push_back({it->path(), static_cast<std::int64_t>(size), static_cast<std::int64_t>(seconds)});
    total += static_cast<std::int64_t>(size);
  }
  // With the defaults, 310 MiB starts trimming down to 225 MiB, while 250 MiB is left as it is.
  if (total <= above) return;
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.time < b.time; });
  for (const Item& item : items) {
    if (total <= to) break;
    std::error_code e;
    // Only a removed file lowers the total; a failed removal moves on to the next file.
    if (fs::remove(item.path, e)) total -= item.size;
  }
}

Store::Picture Store::Get(const std::string& path) const {
  std::shared_lock lock(mu_);
  auto it = pictures_.find(path);
  return it == pictures_.end() ? nullptr : it->second;
}

void Store::Put(const std::string& path, Picture picture) {
  std::unique_lock lock(mu_);
  pictures_[path] = std::move(picture);
}

Result<Store::Picture> Store::Load(const Cache& cache, const api::Client& client,
                                   const std::string& path) {
  // Get and Put lock separately, so the fetch and decode run without holding the lock.
  if (auto p = Get(path)) return p;
  auto image = cache.Image(client, path);
  if (!image) return image.error();
  auto p = std::make_shared<const render::Image>(std::move(*image));
  Put(path, p);
  return Picture(p);
}

}  // namespace quoll::media
