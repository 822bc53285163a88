// Publishing inside the store: the checks and writes of one post, shared by
// posts published at once and posts published later at their time, and the
// device signatures they carry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/device.h"
#include "store/db.h"
#include "store/store.h"

namespace quoll::server::store {

struct Signature {
  std::string device, sig;
  int64_t signed_at = 0;
  bool empty() const { return device.empty() || sig.empty(); }
};

// "device", "signature" and "signed_at" of a body; none when either text is
// missing or empty.
Result<Signature> SignatureField(const json& body);

// The server's verdict on a signature over the post's fields as stored:
// "unsigned", "valid" (the author's device of that fingerprint, not revoked,
// signed exactly these fields; the device is marked seen) or "invalid".
std::string CheckSignature(Conn& c, const Signature& sig, const device::Fields& fields, int64_t now);

// The devices of a user as a JSON array, oldest first; revoked ones only
// when asked for.
std::string DeviceList(Conn& c, int64_t user, bool with_revoked);

// The SHA-256 of each medium, in the order of the ids.
std::vector<std::string> MediaHashes(Conn& c, const std::vector<int64_t>& ids);

struct Published {
  int64_t id = 0;
  std::string signature;  // the verdict of CheckSignature
};

// Checks a NewPost body of the user and writes the post, inside the caller's
// write transaction; nothing is written when the post is refused.
Result<Published> PublishIn(Conn& c, int64_t user, const json& body, const Limits& limits, int64_t now);

}  // namespace quoll::server::store
