// Trust on first use of other people's devices: the signing key first seen
// for a device fingerprint of an author is pinned, and a different key under
// the same fingerprint later is reported instead of trusted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quoll::device {

struct Pin {
  std::string Sign;   // the device's Ed25519 public key, base64, as first seen
  std::string Name;   // the device name as first seen
  int64_t Since = 0;  // when it was first seen, Unix seconds
};

// The device pins of one server: devices/<host>.json in the data directory.
struct Pins {
  std::filesystem::path path;
  // user name -> device fingerprint -> pin
  std::map<std::string, std::map<std::string, Pin>> Users;
  // A pin was added since the pins were loaded or saved.
  bool Added = false;

  // Whether the key may be trusted for this author's device: the fingerprint
  // must be the key's own, and a device seen before must still have its
  // first key. A new device is pinned (in memory; the caller saves).
  bool Check(std::string_view user, std::string_view fp, std::string_view sign, std::string_view name);
  // Writes the file whole and atomically (mode 0600, directory 0700).
  Status Save();
};

// Never fails: a missing or unreadable file gives no pins, a damaged one what
// could be read of it.
Pins LoadPins(const std::filesystem::path& dir, std::string_view host);

}  // namespace quoll::device
