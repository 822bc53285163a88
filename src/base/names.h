// File names that come from elsewhere, made safe to write under.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace quoll {

// The base name of a file name that comes from elsewhere (another user, an
// index on disk): what follows the last "/" or backslash. An empty name, "."
// or "..", or one holding a control character is refused, so a file written
// under the result inside a folder never lands outside that folder.
Result<std::string> SafeBaseName(std::string_view name);

}  // namespace quoll
