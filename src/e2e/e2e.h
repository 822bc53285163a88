// End-to-end encryption of direct messages: the account's X25519 message key
// pair, the fingerprints people compare, the pins of correspondents' keys, and
// the sealing of messages (NaCl box) and of files (NaCl secretbox).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace quoll::e2e {

// One sealed file sent with a message; its key travels only inside the
// sealed message.
struct FileRef {
  int64_t ID = 0;      // the server's id of the uploaded sealed file
  std::string Key;     // base64 of the file's 32-byte secret key
  std::string Name;    // base name on the sender's machine
  int64_t Size = 0;    // plaintext size in bytes
  std::string SHA256;  // of the plaintext, lower-case hex
};

// The plaintext of a message.
struct Content {
  int64_t V = 1;
  std::string Text;
  std::vector<FileRef> Files;
};

// A list of file references as one JSON array without indentation, and back;
// anything but such a list reads as none.
std::string EncodeFileRefs(const std::vector<FileRef>& files);
std::optional<std::vector<FileRef>> DecodeFileRefs(std::string_view text);

// A sealed message: the NaCl box and its nonce, both in standard base64.
struct Box {
  std::string Box;
  std::string Nonce;
};

struct KeyPair {
  std::array<unsigned char, 32> Public{};
  std::array<unsigned char, 32> Private{};

  std::string PublicB64() const;
  std::string Fingerprint() const;

  // Writes the key file of this server and account (created = now), mode 0600.
  Status Save(const std::filesystem::path& dir, const std::string& host, const std::string& user) const;
  // Writes the same form to a file of the user's choice; its folder must exist.
  Status Export(const std::filesystem::path& path) const;

  // Seals a message for `peer` (a public key in base64).
  Result<Box> SealContent(const std::string& text, const std::vector<FileRef>& files,
                          std::string_view peer) const;
  Result<Box> sealBytes(std::string_view plain, std::string_view peer) const;
  // Opens a message exchanged with `peer`, sent by either side. A plaintext
  // that is not a message document opens as its own text.
  Result<Content> OpenContent(std::string_view box, std::string_view nonce, std::string_view peer) const;
  Result<std::string> openRaw(std::string_view box, std::string_view nonce, std::string_view peer) const;
};

// The key file of a server and account: keys/<host>_<user>.json.
std::filesystem::path KeyPath(const std::filesystem::path& dir, const std::string& host,
                              const std::string& user);

// This device's key pair, or none when there is no key file yet.
Result<std::optional<KeyPair>> Load(const std::filesystem::path& dir, const std::string& host,
                                    const std::string& user);
// Makes a new key pair from the secure random source and saves it; the pair
// comes back together with the save error, if any.
std::pair<KeyPair, Status> Generate(const std::filesystem::path& dir, const std::string& host,
                                    const std::string& user);
// Reads a key file written by Export.
Result<KeyPair> Import(const std::filesystem::path& path);

// SHA-256 of the decoded key, lower-case hex, first 32 digits; empty when the
// text is not base64.
std::string Fingerprint(std::string_view keyB64);
// A fingerprint in groups of four characters separated by single spaces.
std::string Pretty(std::string_view fp);
// The 32 bytes of a public key in base64, or "bad public key".
Result<std::array<unsigned char, 32>> decodeKey(std::string_view keyB64);

// Seals a file under a fresh random key: the nonce, then the secretbox.
// Returns the sealed bytes and the key in base64.
Result<std::pair<std::string, std::string>> SealFile(std::string_view plain);
Result<std::string> OpenFile(std::string_view sealed, std::string_view keyB64);

// SHA-256 in 64 lower-case hex digits.
std::string Sha256Hex(std::string_view data);

struct Pin {
  std::string FP;                           // fingerprint of the trusted key
  std::string Key;                          // the trusted key, base64
  int64_t Since = 0;                        // when it became the trusted one
  std::map<std::string, std::string> Known; // every key ever trusted, by fingerprint
  std::string Pending;                      // a newer key seen but not yet trusted
};

// The pinned message keys of correspondents on one server (pins/<host>.json).
struct Pins {
  std::filesystem::path path;
  std::map<std::string, Pin> Users;

  Status Save() const;
  // Compares the key the server gives for `user` with the pin. A first key is
  // pinned; a different key is kept pending and reported as (true, the pinned
  // fingerprint).
  std::pair<bool, std::string> Check(const std::string& user, const std::string& key);
  // Makes `key`, or the pending key when `key` is empty, the trusted one.
  void Trust(const std::string& user, const std::string& key);
};

// Never fails: a missing or unreadable file gives empty pins, a damaged one
// what could be read of it.
Pins LoadPins(const std::filesystem::path& dir, const std::string& host);

}  // namespace quoll::e2e
