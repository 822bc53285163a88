/*
 * Keeps a sealed copy on this device of each local media file the user publishes. Key finds or
 * makes the secret key in the data directory. Save seals each file under that key with libsodium's
 * secretbox into "archive/<host>/<post>/<i>.box", then writes the post's index.json. List reads
 * those indexes back. Export reopens the boxes of every listed file with the key and writes the
 * plain bytes out. A box holds a random nonce followed by the secretbox output, and Save and
 * Export stop before touching any box when Key fails.
 */
#include "archive/archive.h"

#include <sodium.h>

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/files.h"
#include "base/names.h"
#include "base/text.h"

namespace quoll::archive {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// These sizes are fixed by libsodium's secretbox. The assert holds them to the 32-byte key that
// readKey's message names and to the 24-byte nonce prefix of every box.
constexpr size_t kKeySize = crypto_secretbox_KEYBYTES;
constexpr size_t kNonceSize = crypto_secretbox_NONCEBYTES;
static_assert(kKeySize == 32 && kNonceSize == 24);

// sodium_init runs once per process through the static initializer. A negative result is kept and
// reported on every later call.
Status sodium() {
  static const int ready = sodium_init();
  if (ready < 0) return Error("the secure random source is not available");
  return Ok();
}

// Each server gets its own directory, so List and Export for one host never read another host's
// posts.
fs::path hostDir(const fs::path& dir, const std::string& host) { return dir / "archive" / host; }

// Writes a new key file without ever replacing one: the bytes go to a
// temporary file that is then hard-linked under the final name, which fails
// when another process made the key first. Gives false in that case.
Result<bool> createKey(const fs::path& path, const std::string& key) {
  // Eight random bytes give a 16-character hex suffix, so two processes making a key at once never
  // share a temporary file.
  unsigned char tag[8];
  randombytes_buf(tag, sizeof tag);
  char hex[2 * sizeof tag + 1];
  sodium_bin2hex(hex, sizeof hex, tag, sizeof tag);
  fs::path tmp = path.parent_path() / (".archive.key." + std::string(hex));
  if (auto err = WriteFileAtomic(tmp, key, 0600, 0700)) return *err;
  std::error_code ec;
  // Unlike a rename, a hard link fails when the target exists, so a key made by another process is
  // never overwritten. The temporary file is removed either way; after a successful link the key
  // stays under path.
  fs::create_hard_link(tmp, path, ec);
  std::error_code ignored;
  fs::remove(tmp, ignored);
  if (!ec) return true;
  // Another process won the race. Key then reads and uses that process's key.
  if (ec == std::errc::file_exists) return false;
  return Error("cannot write " + path.string() + " : " + ec.message());
}

Result<std::string> readKey(const fs::path& path) {
  auto data = ReadFile(path);
  if (!data) {
    return Error("the archive key " + path.string() +
                 " cannot be read : fix its permissions; a new key would not open the archived files");
  }
  // The size check catches truncated and empty files, and the file is left as it is. For example,
  // a 31-byte file gives "is damaged (31 bytes instead of 32)".
  if (data->size() != kKeySize) {
    return Error("the archive key " + path.string() + " is damaged (" + std::to_string(data->size()) +
                 " bytes instead of 32) : restore it from a copy; a new key would not open the archived files");
  }
  return std::move(*data);
}

// A missing field, or one of the wrong type, reads as 0 here and as "" in text. A damaged field
// therefore leaves defaults instead of dropping the entry.
int64_t integer(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

std::string text(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string encode(const Entry& e) {
  json files = json::array();
  for (const auto& f : e.Files) files.push_back({{"name", f.Name}, {"size", f.Size}, {"box", f.Box}});
  json j = {{"post", e.Post}, {"text", e.Text}, {"created", e.Created}, {"files", files}};
  // The output uses a two-space indent and ends with a newline. The replace handler substitutes
  // invalid UTF-8 in the text or names instead of throwing.
  return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<Entry> decode(const std::string& data) {
  // With exceptions off, malformed JSON yields a discarded value, which is not an object, so List
  // skips that post. Non-object items in "files" are dropped one by one.
  json j = json::parse(data, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  Entry e;
  e.Post = integer(j, "post");
  e.Text = text(j, "text");
  e.Created = integer(j, "created");
  if (auto it = j.find("files"); it != j.end() && it->is_array()) {
    for (const auto& f : *it) {
      if (!f.is_object()) continue;
      e.Files.push_back({text(f, "name"), integer(f, "size"), text(f, "box")});
    }
  }
  return e;
}

}  // namespace

Result<std::string> Key(const fs::path& dir) {
  fs::path path = dir / "archive.key";
  std::error_code ec;
  // symlink_status does not follow links, so a link or directory named archive.key counts as
  // existing and goes to readKey. The type is none only when the status query itself failed. A key
  // is made only when the type is not_found.
  auto type = fs::symlink_status(path, ec).type();
  if (type == fs::file_type::none) {
    return Error("the archive key " + path.string() + " cannot be read : " + ec.message());
  }
  if (type != fs::file_type::not_found) return readKey(path);
  if (auto err = sodium()) return *err;
  if (auto err = MakeDirs(dir, 0700)) return *err;
  std::string key(kKeySize, '\0');
  randombytes_buf(key.data(), key.size());
  auto made = createKey(path, key);
  if (!made) return made.error();
  if (!*made) return readKey(path);  // another process made it first: use theirs
  return key;
}

Status Save(const fs::path& dir, const std::string& host, int64_t post, const std::string& text,
            const std::vector<std::string>& paths) {
  // Returning before Key means that a post without files creates no key and no directory.
  if (paths.empty()) return Ok();
  auto key = Key(dir);
  if (!key) return key.error();
  fs::path postDir = hostDir(dir, host) / std::to_string(post);
  if (auto err = MakeDirs(postDir, 0700)) return err;

  // Created is the wall-clock time of archiving, which List uses to order posts.
  Entry entry{post, text, static_cast<int64_t>(std::time(nullptr)), {}};
  for (size_t i = 0; i < paths.size(); ++i) {
    auto data = ReadFile(paths[i]);
    if (!data) return data.error();
    // The buffer holds the nonce, then the MAC, then the ciphertext, which is as long as the
    // plaintext. A fresh random nonce per file keeps one key from sealing two files under the same
    // nonce.
    std::string sealed(kNonceSize + crypto_secretbox_MACBYTES + data->size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(out, kNonceSize);
    crypto_secretbox_easy(out + kNonceSize, reinterpret_cast<const unsigned char*>(data->data()),
                          data->size(), out, reinterpret_cast<const unsigned char*>(key->data()));
    // A box is named by the file's position in paths: "0.box", "1.box" and so on. A read failure
    // returns with the earlier boxes on disk but no index.
    std::string box = std::to_string(i) + ".box";
    if (auto err = WriteFileAtomic(postDir / box, sealed, 0600, 0700)) return err;
    entry.Files.push_back({fs::path(paths[i]).filename().string(), static_cast<int64_t>(data->size()), box});
  }
  // The index goes last: a post whose boxes are not all written never lists.
  return WriteFileAtomic(postDir / "index.json", encode(entry), 0600, 0700);
}

std::vector<Entry> List(const fs::path& dir, const std::string& host) {
  std::vector<Entry> entries;
  std::error_code ec;
  // The error_code form means that a missing host directory, or a failing step, simply ends the
  // loop. For example, an unknown host gives an empty list.
  fs::directory_iterator it(hostDir(dir, host), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    auto data = ReadFile(it->path() / "index.json");
    if (!data) continue;
    if (auto e = decode(*data)) entries.push_back(std::move(*e));
  }
  // Posts sort newest Created first, and ties go to the higher post id. For example, created 300,
  // 200 and 100 for posts 3, 2 and 10 list as 3, 2, 10.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.Created != b.Created ? a.Created > b.Created : a.Post > b.Post;
  });
  return entries;
}

Exported Export(const fs::path& dir, const std::string& host, const fs::path& folder) {
  Exported out;
  // Without a usable key nothing is written, not even the folder.
  auto key = Key(dir);
  if (!key) {
    out.Err = key.error();
    return out;
  }
  if (auto err = MakeDirs(folder, 0755)) {
    out.Err = err;
    return out;
  }
  for (const auto& e : List(dir, host)) {
    fs::path postDir = hostDir(dir, host) / std::to_string(e.Post);
    for (const auto& f : e.Files) {
      // Box names come from the index on disk: only plain names inside the
      // post's directory are read.
      auto box = SafeBaseName(f.Box);
      // A name that SafeBaseName changes, such as "../outside.box", is skipped rather than
      // rewritten, so only files directly in the post's directory are opened.
      if (!box || *box != f.Box) continue;
      auto sealed = ReadFile(postDir / *box);
      // Missing boxes and boxes shorter than a nonce are skipped without error; they just do not
      // add to Count.
      if (!sealed || sealed->size() < kNonceSize) continue;
      const auto* in = reinterpret_cast<const unsigned char*>(sealed->data());
      size_t boxed = sealed->size() - kNonceSize;
      // When the box is shorter than the MAC, the plain buffer is empty and the check below
      // rejects the box before any open is tried.
      std::string plain(boxed >= crypto_secretbox_MACBYTES ? boxed - crypto_secretbox_MACBYTES : 0, '\0');
      // A box that fails authentication stops the whole export. Files already written stay, and
      // Count reports them.
      if (boxed < crypto_secretbox_MACBYTES ||
          crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), in + kNonceSize, boxed,
                                     in, reinterpret_cast<const unsigned char*>(key->data())) != 0) {
        out.Err = Error("the archive key of this device does not open " + SanitizeLine(f.Name));
        return out;
      }
      // SafeBaseName reduces a name to a plain base name, for example "../../evil.png" to
      // "evil.png". A name it rejects stops the export.
      auto name = SafeBaseName(f.Name);
      if (!name) {
        out.Err = Error(name.error().text + " : the export stopped there");
        return out;
      }
      // Two files of one post with the same name map to one target, and the later one replaces the
      // earlier.
      fs::path target = folder / (std::to_string(e.Post) + "-" + *name);
      if (auto err = WriteFileAtomic(target, plain, 0644, 0755)) {
        out.Err = err;
        return out;
      }
      ++out.Count;
    }
  }
  return out;
}

}  // namespace quoll::archive
