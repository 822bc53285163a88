// Base64 and the libsodium start-up shared by the files of this module.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quoll::e2e {

// libsodium is started once; its random source is then always available.
Status sodiumReady();

// Standard base64 with padding.
std::string toB64(const void* data, size_t size);
inline std::string toB64(std::string_view s) { return toB64(s.data(), s.size()); }
// Strict decoding of standard base64 with padding: anything else is none.
std::optional<std::string> fromB64(std::string_view text);

}  // namespace quoll::e2e
