// This device's identity and the signed text of a post.
//
// Every installation keeps, per server and account, an Ed25519 key pair that
// signs the posts written here and an X25519 key pair under which drafts are
// sealed for this device. Readers check a post's signature against the device
// it names; the text that is signed is built by Message from the post's fields.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quoll::device {

struct Keys {
  std::array<unsigned char, 32> SignPublic{};
  std::array<unsigned char, 64> SignPrivate{};  // seed followed by the public key
  std::array<unsigned char, 32> BoxPublic{};
  std::array<unsigned char, 32> BoxPrivate{};
  std::string Name;

  // The fingerprint of the signing key (see Fingerprint below).
  std::string Fingerprint() const;
  // The Ed25519 signature of the text's bytes, standard base64.
  std::string Sign(std::string_view text) const;
  // The public keys in standard base64.
  std::string SignB64() const;
  std::string BoxB64() const;
};

// The key file of one server and account inside the data directory `dir`:
// keys/<host>_<user>.device.json.
std::filesystem::path KeyFile(const std::filesystem::path& dir, std::string_view host,
                              std::string_view user);

// Reads this device's keys; a missing key file makes a new identity and saves
// it (mode 0600 in a 0700 directory). A key file that is not what this program
// wrote is an error and is never replaced: replacing it would orphan every
// post signed with the old key.
Result<Keys> Load(const std::filesystem::path& dir, std::string_view host, std::string_view user);

// A new identity written to `file`; the keys come with the write error, if any.
struct Generated {
  Keys keys;
  Status err;
};
Generated generate(const std::filesystem::path& file);

// The name of this device as other users see it: the operating system.
std::string DeviceName();

// The first 16 hexadecimal digits of the SHA-256 of a base64 public key's
// bytes; empty when the text is not standard base64.
std::string Fingerprint(std::string_view publicKeyB64);

// The text as it is signed and stored: control characters other than tab and
// line feed, carriage returns and bidirectional controls removed, runs of
// three or more line feeds folded to two, blanks trimmed at both ends.
std::string Clean(std::string_view text);

// The fields of a post that a signature covers.
struct Fields {
  int64_t Author = 0;
  std::optional<int64_t> ReplyTo;
  std::optional<int64_t> QuoteOf;
  std::vector<std::string> Media;  // SHA-256 of each medium, lower-case hex, in order
  std::vector<std::string> Poll;   // option texts, in order; empty without a poll
  int64_t SignedAt = 0;
  std::string Text;
};

// The signed text: eight lines, "quoll-post/1", the author, the reply target,
// the quoted post, the media hashes, the poll options, the signing time and
// the text.
std::string Message(const Fields& post);

// Pure Ed25519 verification of the text's bytes; false for anything that does
// not decode or has the wrong length.
bool Verify(std::string_view publicKeyB64, std::string_view signatureB64, std::string_view text);

// Standard base64 with padding, and its strict decoding (none for bad input).
std::string Base64(const unsigned char* data, size_t size);
std::optional<std::string> Unbase64(std::string_view text);

// SHA-256 in lower-case hexadecimal, of bytes and of a file's content (read
// in pieces, whatever its size).
std::string Sha256Hex(std::string_view bytes);
Result<std::string> Sha256File(const std::filesystem::path& path);

}  // namespace quoll::device
