// /version: this client, the server, and what the terminal can show; and the
// comparison of version texts that tells whether a newer client is out.
#pragma once

#include <string_view>

namespace quoll::app {

// True when version text a is newer than version text b (major.minor.patch).
bool newer(std::string_view a, std::string_view b);

}  // namespace quoll::app
