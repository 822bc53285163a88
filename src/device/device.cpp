/*
 * Implements this device's identity with libsodium: making and reading key files, signing and
 * verifying, base64 and SHA-256 helpers, and the text a post signature covers. Load looks up the
 * key file for a host and account. Only when that file does not exist does generate create an
 * Ed25519 and an X25519 pair and write them. Otherwise the file is decoded and the signing pair is
 * rebuilt from its stored 32-byte seed. The hashing, signing and key functions call ready first,
 * and Clean and Message build the exact bytes that Sign and Verify see.
 */
#include "device/device.h"

#include <sodium.h>

#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/text.h"

namespace quoll::device {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const char kDamaged[] = "damaged device key file";

// The function-local static runs sodium_init once. A negative result is remembered, and every
// later call reports the same failure.
bool ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

// The buffer holds 64 hex digits plus the NUL that sodium_bin2hex writes; the NUL is left out of
// the string.
std::string hex(const unsigned char (&digest)[crypto_hash_sha256_BYTES]) {
  char out[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(out, sizeof out, digest, crypto_hash_sha256_BYTES);
  return std::string(out, crypto_hash_sha256_BYTES * 2);
}

template <size_t N>
bool decodeKey(const json& j, const char* key, std::array<unsigned char, N>& out) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return false;
  auto bytes = Unbase64(it->get<std::string>());
  if (!bytes || bytes->size() != N) return false;
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return true;
}

// These are the code points Clean drops: C0 controls other than tab and line feed, DEL and the C1
// block, and the bidirectional embedding, override and isolate controls.
bool removed(char32_t r) {
  return r <= 0x08 || (r >= 0x0B && r <= 0x1F) || (r >= 0x7F && r <= 0x9F) ||
         (r >= 0x202A && r <= 0x202E) || (r >= 0x2066 && r <= 0x2069);
}

bool trimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0' || c == '\v'; }

// An absent id is written as "-", so its line is never empty.
std::string optionalId(const std::optional<int64_t>& id) { return id ? std::to_string(*id) : "-"; }

std::string joined(const std::vector<std::string>& list, std::string_view sep) {
  // An empty list also becomes "-", which keeps every field on its own line.
  if (list.empty()) return "-";
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += sep;
    out += list[i];
  }
  return out;
}

}  // namespace

std::string Base64(const unsigned char* data, size_t size) {
  // The size covers padded base64 plus the NUL sodium writes. For example, 3 bytes give 4
  // characters plus the NUL.
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<std::string> Unbase64(std::string_view text) {
  // Every four characters decode to at most three bytes, and the +3 is slack. A 44-character key
  // gets 36 slots for its 32 bytes.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  // The ignore set is nullptr, so any character outside the alphabet, a space included, fails.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  // Decoding can stop before the end of the text. Anything left over, as in "YQ==YQ==", is
  // refused, which keeps the decoding strict.
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(len);
  return out;
}

std::string Sha256Hex(std::string_view bytes) {
  ready();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return hex(digest);
}

Result<std::string> Sha256File(const fs::path& path) {
  ready();
  std::error_code ec;
  std::ifstream in(path, std::ios::binary);
  // Directories are refused explicitly rather than left to fail while reading.
  if (!in || fs::is_directory(path, ec)) return Error("cannot read " + path.string());
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  std::vector<char> buf(1 << 16);
  // The file is read in 64 KiB pieces. The last short read sets the failure flags, but gcount
  // still counts its bytes, so they are hashed before the loop stops. An empty file hashes zero
  // bytes.
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(buf.data()),
                              static_cast<unsigned long long>(in.gcount()));
  }
  // End of file ends the loop normally; only bad(), a real read error, is reported.
  if (in.bad()) return Error("cannot read " + path.string());
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&st, digest);
  return hex(digest);
}

// Sixteen hex digits are the first eight digest bytes. Empty text is valid base64 for zero bytes,
// so it still gets a fingerprint.
std::string Fingerprint(std::string_view publicKeyB64) {
  auto bytes = Unbase64(publicKeyB64);
  if (!bytes) return "";
  return Sha256Hex(*bytes).substr(0, 16);
}

std::string Keys::SignB64() const { return Base64(SignPublic.data(), SignPublic.size()); }
std::string Keys::BoxB64() const { return Base64(BoxPublic.data(), BoxPublic.size()); }
std::string Keys::Fingerprint() const { return device::Fingerprint(SignB64()); }

// SignPrivate is the 64-byte secret that libsodium signs with. The detached signature is 64 bytes,
// which is 88 base64 characters.
std::string Keys::Sign(std::string_view text) const {
  ready();
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       SignPrivate.data());
  return Base64(sig, sizeof sig);
}

bool Verify(std::string_view publicKeyB64, std::string_view signatureB64, std::string_view text) {
  // If libsodium cannot start, no signature verifies.
  if (!ready()) return false;
  auto key = Unbase64(publicKeyB64);
  auto sig = Unbase64(signatureB64);
  // The lengths are checked before libsodium reads fixed-size buffers from these pointers.
  if (!key || !sig || key->size() != crypto_sign_PUBLICKEYBYTES || sig->size() != crypto_sign_BYTES) return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig->data()),
                                     reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                     reinterpret_cast<const unsigned char*>(key->data())) == 0;
}

// Clean works in two passes. The first walks code points, drops removed ones and CR, turns invalid
// bytes into U+FFFD and copies the rest byte for byte. The second folds line-feed runs: for
// "a\n\n\n\nb" the count goes 1, 2, 3, 4, so only two line feeds survive.
std::string Clean(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    char32_t r = DecodeRune(text, i);
    if (removed(r) || r == U'\r') continue;
    if (r == 0xFFFD) {
      AppendRune(s, r);  // invalid bytes become the replacement character
    } else {
      s.append(text.substr(start, i - start));
    }
  }
  std::string out;
  out.reserve(s.size());
  size_t feeds = 0;
  for (char c : s) {
    feeds = c == '\n' ? feeds + 1 : 0;
    if (feeds <= 2) out += c;
  }
  size_t b = 0, e = out.size();
  while (b < e && trimmed(out[b])) ++b;
  while (e > b && trimmed(out[e - 1])) --e;
  return out.substr(b, e - b);
}

// Every line ends with a line feed except the text, which can contain line feeds and therefore
// comes last. Media hashes are joined by commas and poll options by byte 0x1F.
std::string Message(const Fields& p) {
  std::string out = "quoll-post/1\n";
  out += std::to_string(p.Author) + "\n";
  out += optionalId(p.ReplyTo) + "\n";
  out += optionalId(p.QuoteOf) + "\n";
  out += joined(p.Media, ",") + "\n";
  out += joined(p.Poll, "\x1f") + "\n";
  out += std::to_string(p.SignedAt) + "\n";
  out += p.Text;
  return out;
}

std::string DeviceName() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "macos";
#elif defined(__linux__)
  return "linux";
#else
  return "terminal";
#endif
}

fs::path KeyFile(const fs::path& dir, std::string_view host, std::string_view user) {
  std::string name(host);
  name += '_';
  name += user;
  name += ".device.json";
  return dir / "keys" / name;
}

Generated generate(const fs::path& file) {
  Generated g;
  if (!ready()) {
    g.err = Error("the system's random source is not available");
    return g;
  }
  Keys& k = g.keys;
  crypto_sign_keypair(k.SignPublic.data(), k.SignPrivate.data());
  crypto_box_keypair(k.BoxPublic.data(), k.BoxPrivate.data());
  k.Name = DeviceName();
  nlohmann::ordered_json j;
  // Only the seed, the first crypto_sign_SEEDBYTES of SignPrivate, is stored. The signing public
  // key is not written, because Load rebuilds both from the seed.
  j["sign"] = Base64(k.SignPrivate.data(), crypto_sign_SEEDBYTES);
  j["box"] = Base64(k.BoxPrivate.data(), k.BoxPrivate.size());
  j["box_public"] = k.BoxB64();
  j["name"] = k.Name;
  j["created"] = static_cast<int64_t>(std::time(nullptr));
  // The keys are returned alongside the write status; Load passes on only the error when the write
  // fails.
  g.err = WriteFileAtomic(file, j.dump(2), 0600, 0700);
  return g;
}

Result<Keys> Load(const fs::path& dir, std::string_view host, std::string_view user) {
  fs::path file = KeyFile(dir, host, user);
  std::error_code ec;
  // Only a definite "does not exist" makes a new identity. If the check itself errors, the code
  // falls through to reading, which reports the problem, and the existing file is never replaced.
  if (!fs::exists(file, ec) && !ec) {
    Generated g = generate(file);
    if (g.err) return *g.err;
    return g.keys;
  }
  auto text = ReadFile(file);
  if (!text) return text.error();
  json j = json::parse(*text, nullptr, false);
  if (!j.is_object()) return Error("the device key file " + file.string() + " is not JSON : it was kept as it is");
  Keys k;
  std::array<unsigned char, 32> seed{};
  // Each key must decode to exactly 32 bytes, and the library must be ready before the seed is
  // expanded.
  if (!ready() || !decodeKey(j, "sign", seed) || !decodeKey(j, "box", k.BoxPrivate) ||
      !decodeKey(j, "box_public", k.BoxPublic))
    return Error(std::string(kDamaged) + " : " + file.string() +
                 " was kept; move it away to make a new device identity");
  // The 64-byte secret and the public key are derived from the seed; then the local seed copy is
  // wiped.
  crypto_sign_seed_keypair(k.SignPublic.data(), k.SignPrivate.data(), seed.data());
  sodium_memzero(seed.data(), seed.size());
  // A missing or non-string name leaves Name empty rather than failing the load.
  if (auto it = j.find("name"); it != j.end() && it->is_string()) k.Name = it->get<std::string>();
  return k;
}

}  // namespace quoll::device
