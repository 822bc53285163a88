/*
 * Turns message text and file references into a compact JSON document and seals it with crypto_box
 * for one peer. It also seals files with crypto_secretbox under a fresh random key. fileList and
 * encode write the document; take, readFiles and decode read it strictly and return none on any
 * wrongly typed field, in which case OpenContent treats the plaintext as the text itself.
 * sealBytes and openRaw combine this pair's private key with the peer's public key, so a message
 * opens on either side. A sealed file is its nonce followed by the secretbox, and its key is
 * returned separately in base64 to travel inside the sealed message.
 */
#include <sodium.h>

#include <nlohmann/json.hpp>

#include "e2e/codec.h"
#include "e2e/e2e.h"

namespace quoll::e2e {
using json = nlohmann::json;

namespace {

// Views the characters as the unsigned bytes that libsodium's functions take.
const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

nlohmann::ordered_json fileList(const std::vector<FileRef>& files) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& f : files) {
    nlohmann::ordered_json o;
    o["id"] = f.ID;
    o["key"] = f.Key;
    o["name"] = f.Name;
    o["size"] = f.Size;
    o["sha256"] = f.SHA256;
    list.push_back(std::move(o));
  }
  return list;
}

std::string encode(const std::string& text, const std::vector<FileRef>& files) {
  nlohmann::ordered_json j;
  // Always written as version 1.
  j["v"] = 1;
  j["text"] = text;
  // The files key is left out when there are none; decode accepts its absence.
  if (!files.empty()) j["files"] = fileList(files);
  // -1 means no whitespace at all. Invalid UTF-8 is replaced instead of throwing.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Reads the message document. Anything that is not one (another JSON value,
// a key of the wrong type) is none, and the caller shows the bytes as text.
template <class T>
bool take(const json& j, const char* key, T& out) {
  auto it = j.find(key);
  // A missing or null key is accepted and leaves `out` unchanged.
  if (it == j.end() || it->is_null()) return true;
  // String fields must be strings and every other field an integer: "size": "10" rejects the whole
  // document.
  if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) return false;
  } else {
    if (!it->is_number_integer()) return false;
  }
  out = it->get<T>();
  return true;
}

std::optional<std::vector<FileRef>> readFiles(const json& list) {
  if (!list.is_array()) return std::nullopt;
  std::vector<FileRef> files;
  for (const auto& o : list) {
    // One bad entry rejects the whole list, not just that file.
    if (!o.is_object()) return std::nullopt;
    FileRef f;
    if (!take(o, "id", f.ID) || !take(o, "key", f.Key) || !take(o, "name", f.Name) ||
        !take(o, "size", f.Size) || !take(o, "sha256", f.SHA256)) {
      return std::nullopt;
    }
    files.push_back(std::move(f));
  }
  return files;
}

std::optional<Content> decode(std::string_view plain) {
  json j = json::parse(plain, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  Content c;
  // V starts at 0, so a document without "v" reads as version 0 rather than the default 1.
  c.V = 0;
  // Something like {"text": 5} is not a message document, and the raw bytes become the text.
  if (!take(j, "v", c.V) || !take(j, "text", c.Text)) return std::nullopt;
  if (auto it = j.find("files"); it != j.end() && !it->is_null()) {
    auto files = readFiles(*it);
    if (!files) return std::nullopt;
    c.Files = std::move(*files);
  }
  return c;
}

}  // namespace

std::string EncodeFileRefs(const std::vector<FileRef>& files) {
  return fileList(files).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<std::vector<FileRef>> DecodeFileRefs(std::string_view text) {
  // Unparsable text becomes a discarded value, which fails is_array and reads as none.
  return readFiles(json::parse(text, nullptr, false));
}

Result<Box> KeyPair::SealContent(const std::string& text, const std::vector<FileRef>& files,
                                 std::string_view peer) const {
  return sealBytes(encode(text, files), peer);
}

Result<Box> KeyPair::sealBytes(std::string_view plain, std::string_view peer) const {
  auto key = decodeKey(peer);
  if (!key) return key.error();
  if (auto err = sodiumReady()) return *err;
  unsigned char nonce[crypto_box_NONCEBYTES];
  // Each message gets a fresh random 24-byte nonce, sent alongside the box.
  randombytes_buf(nonce, sizeof nonce);
  // The box is the 16-byte MAC followed by the ciphertext: 5 bytes of text make a 21-byte box.
  std::string box(crypto_box_MACBYTES + plain.size(), '\0');
  if (crypto_box_easy(bytes(box), bytes(plain), plain.size(), nonce, key->data(), Private.data()) != 0) {
    return Error("bad public key");
  }
  return Box{toB64(box), toB64(nonce, sizeof nonce)};
}

Result<std::string> KeyPair::openRaw(std::string_view box, std::string_view nonce, std::string_view peer) const {
  auto key = decodeKey(peer);
  if (!key) return key.error();
  auto sealed = fromB64(box);
  auto n = fromB64(nonce);
  // The nonce must be exactly 24 bytes after decoding.
  if (!sealed || !n || n->size() != crypto_box_NONCEBYTES) return Error("damaged message");
  // A box shorter than the MAC cannot be authentic, and this check keeps the size subtraction
  // below from going negative.
  if (sealed->size() < crypto_box_MACBYTES) return Error("cannot be decrypted with this device key");
  std::string plain(sealed->size() - crypto_box_MACBYTES, '\0');
  // A wrong key, another device's key and altered bytes all fail authentication and get the same
  // message.
  if (crypto_box_open_easy(bytes(plain), bytes(*sealed), sealed->size(), bytes(*n), key->data(),
                           Private.data()) != 0) {
    return Error("cannot be decrypted with this device key");
  }
  return plain;
}

Result<Content> KeyPair::OpenContent(std::string_view box, std::string_view nonce, std::string_view peer) const {
  auto plain = openRaw(box, nonce, peer);
  if (!plain) return plain.error();
  if (auto c = decode(*plain)) return *c;
  // Plaintext that is not a message document opens as version 1 with the bytes as its text and no
  // files.
  return Content{1, std::move(*plain), {}};
}

Result<std::pair<std::string, std::string>> SealFile(std::string_view plain) {
  if (auto err = sodiumReady()) return *err;
  unsigned char key[crypto_secretbox_KEYBYTES];
  randombytes_buf(key, sizeof key);
  // The layout is a 24-byte nonce, a 16-byte MAC, then the ciphertext: a 100-byte file becomes 140
  // bytes.
  std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  unsigned char* out = bytes(sealed);
  // The nonce is written straight into the output's first bytes, and the box follows it.
  randombytes_buf(out, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, bytes(plain), plain.size(), out, key);
  std::string keyB64 = toB64(key, sizeof key);
  // Wipes the raw key once its base64 form exists; the base64 copy goes back to the caller.
  sodium_memzero(key, sizeof key);
  return std::pair<std::string, std::string>(std::move(sealed), std::move(keyB64));
}

Result<std::string> OpenFile(std::string_view sealed, std::string_view keyB64) {
  auto key = fromB64(keyB64);
  // A wrong-size key or input too short to hold a nonce is damage, not a failed decryption.
  if (!key || key->size() != crypto_secretbox_KEYBYTES || sealed.size() < crypto_secretbox_NONCEBYTES) {
    return Error("damaged file");
  }
  std::string_view boxed = sealed.substr(crypto_secretbox_NONCEBYTES);
  // After the nonce there must be at least the 16-byte MAC.
  if (boxed.size() < crypto_secretbox_MACBYTES) return Error("the file cannot be opened with its key");
  std::string plain(boxed.size() - crypto_secretbox_MACBYTES, '\0');
  // bytes(sealed) points at the nonce at the start of the input.
  if (crypto_secretbox_open_easy(bytes(plain), bytes(boxed), boxed.size(), bytes(sealed), bytes(*key)) != 0) {
    return Error("the file cannot be opened with its key");
  }
  return plain;
}

}  // namespace quoll::e2e
