/*
 * Stores the account's X25519 message key pair as a small JSON document and gives the text forms
 * people compare. stored() writes public, private and created; fill() and decodeStored() read back
 * only the two base64 keys, each of which must decode to exactly 32 bytes. Save and Export both
 * write through WriteFileAtomic with mode 0600. Load treats an absent file as "no key yet" rather
 * than an error, while Import first checks field types so that foreign JSON is told apart from a
 * damaged key file. Generate calls sodiumReady before drawing random bytes, and Fingerprint hashes
 * the decoded key bytes, not the base64 text.
 */
#include <sodium.h>

#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "e2e/codec.h"
#include "e2e/e2e.h"

namespace quoll::e2e {
namespace fs = std::filesystem;
using json = nlohmann::json;

Status sodiumReady() {
  // The static local runs sodium_init only on the first call and keeps its result, so later calls
  // return the same status without starting the library again.
  static const int ready = sodium_init();
  if (ready < 0) return Error("the secure random source is not available");
  return Ok();
}

std::string toB64(const void* data, size_t size) {
  // ENCODED_LEN counts the terminating NUL: for a 32-byte key it is 45, that is 44 characters plus
  // one.
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), static_cast<const unsigned char*>(data), size,
                    sodium_base64_VARIANT_ORIGINAL);
  // Cuts the string at the NUL so it holds just the characters, for example 44 for a 32-byte key.
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::optional<std::string> fromB64(std::string_view text) {
  // Every 4 characters decode to at most 3 bytes, and the extra 3 cover a short final group; a
  // 44-character key gets a 36-byte buffer for its 32 bytes.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  // With no ignored characters and no end pointer, stray characters, missing padding or the URL
  // alphabet all make decoding fail, as the Fingerprint test rows show.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

namespace {

std::string stored(const KeyPair& k) {
  // Keys in the order people read them: public, private, created.
  nlohmann::ordered_json j;
  j["public"] = k.PublicB64();
  j["private"] = toB64(k.Private.data(), k.Private.size());
  // created is the time of writing, so every Save or Export stamps the current time.
  j["created"] = static_cast<int64_t>(std::time(nullptr));
  // Two-space indentation and a final newline; the tests look for the "public" line at that
  // indentation.
  return j.dump(2) + "\n";
}

bool fill(std::array<unsigned char, 32>& out, const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return false;
  auto bytes = fromB64(it->get_ref<const std::string&>());
  // The key must decode to exactly 32 bytes: "AAAA" decodes to 3 and fails. On failure `out` is
  // left untouched.
  if (!bytes || bytes->size() != out.size()) return false;
  std::memcpy(out.data(), bytes->data(), out.size());
  return true;
}

Result<KeyPair> decodeStored(const json& j) {
  KeyPair k;
  // An array or any other non-object fails at once; keys other than public and private, including
  // created, are ignored.
  if (!j.is_object() || !fill(k.Public, j, "public") || !fill(k.Private, j, "private")) {
    return Error("damaged key file");
  }
  return k;
}

}  // namespace

std::string KeyPair::PublicB64() const { return toB64(Public.data(), Public.size()); }

std::string KeyPair::Fingerprint() const { return e2e::Fingerprint(PublicB64()); }

fs::path KeyPath(const fs::path& dir, const std::string& host, const std::string& user) {
  return dir / "keys" / (host + "_" + user + ".json");
}

Status KeyPair::Save(const fs::path& dir, const std::string& host, const std::string& user) const {
  return WriteFileAtomic(KeyPath(dir, host, user), stored(*this), 0600, 0700);
}

Status KeyPair::Export(const fs::path& path) const {
  // The folder must exist: an export goes where the user said, nowhere else.
  std::error_code ec;
  fs::path parent = path.parent_path();
  // A bare file name has an empty parent and is written relative to the working directory. A
  // status error counts as "not a folder".
  if (!parent.empty() && !fs::is_directory(parent, ec)) {
    return Error("cannot write " + path.string() + " : the folder " + parent.string() + " does not exist");
  }
  return WriteFileAtomic(path, stored(*this), 0600, 0700);
}

Result<std::optional<KeyPair>> Load(const fs::path& dir, const std::string& host, const std::string& user) {
  fs::path path = KeyPath(dir, host, user);
  std::error_code ec;
  // symlink_status does not follow links, so only a path that is truly absent means "no key yet".
  // Anything else goes on to ReadFile, which reports its own error.
  if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return std::optional<KeyPair>();
  auto data = ReadFile(path);
  if (!data) return data.error();
  // With exceptions turned off, text that is not JSON parses to a discarded value instead of
  // throwing.
  json j = json::parse(*data, nullptr, false);
  if (j.is_discarded()) return Error("the key file " + path.string() + " is not JSON");
  auto k = decodeStored(j);
  if (!k) return k.error();
  return std::optional<KeyPair>(*k);
}

std::pair<KeyPair, Status> Generate(const fs::path& dir, const std::string& host, const std::string& user) {
  KeyPair k;
  // A Status that tests true carries an error. Here the pair comes back unfilled, together with
  // that error.
  if (auto err = sodiumReady()) return {k, err};
  crypto_box_keypair(k.Public.data(), k.Private.data());
  // The pair is returned even when saving fails, so the caller can still use it in memory.
  return {k, k.Save(dir, host, user)};
}

Result<KeyPair> Import(const fs::path& path) {
  auto data = ReadFile(path);
  if (!data) return data.error();
  json j = json::parse(*data, nullptr, false);
  // Text that is not JSON is discarded and so fails is_object as well. Import therefore says "not
  // a Quoll key file" where Load would say "not JSON".
  if (!j.is_object()) return Error("not a Quoll key file");
  // Keys of the wrong type make it some other file; missing or bad keys a damaged one.
  for (const char* key : {"public", "private"}) {
    // A number or an object under a key means some other kind of file. A missing or null key falls
    // through to decodeStored and reads as damaged: {"public":5,…} is foreign, {} is damaged.
    if (auto it = j.find(key); it != j.end() && !it->is_string() && !it->is_null()) {
      return Error("not a Quoll key file");
    }
  }
  // created is optional, but when present it must be an integer; "today" marks a foreign file.
  if (auto it = j.find("created"); it != j.end() && !it->is_number_integer() && !it->is_null()) {
    return Error("not a Quoll key file");
  }
  return decodeStored(j);
}

std::string Fingerprint(std::string_view keyB64) {
  // Empty base64 would decode to zero bytes and hash to a real digest; this early return keeps
  // empty input at an empty fingerprint.
  if (keyB64.empty()) return "";
  auto bytes = fromB64(keyB64);
  if (!bytes) return "";
  // 32 of the 64 hex digits, that is the first 16 bytes of the digest.
  return Sha256Hex(*bytes).substr(0, 32);
}

std::string Pretty(std::string_view fp) {
  std::string out;
  // The last group may be shorter: "abcdefghij" becomes "abcd efgh ij", and 32 digits become 8
  // groups, 39 characters in all.
  for (size_t i = 0; i < fp.size(); i += 4) {
    if (i > 0) out += ' ';
    out += fp.substr(i, 4);
  }
  return out;
}

Result<std::array<unsigned char, 32>> decodeKey(std::string_view keyB64) {
  auto bytes = fromB64(keyB64);
  std::array<unsigned char, 32> key{};
  // Every failure, whether not base64 or the wrong length (33 bytes as much as 3), gets the same
  // message.
  if (!bytes || bytes->size() != key.size()) return Error("bad public key");
  std::memcpy(key.data(), bytes->data(), key.size());
  return key;
}

std::string Sha256Hex(std::string_view data) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  // 64 hex digits plus the NUL that sodium_bin2hex writes.
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

}  // namespace quoll::e2e
