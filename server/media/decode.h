// Decoders shared inside the image library.
#pragma once

#include <string_view>

#include "server/media/media.h"

namespace quoll::server::media::detail {

// Decodes bytes already known to be of the given kind. For a GIF, *animated
// tells whether a second frame follows the first.
Result<Image> decodeAs(std::string_view bytes, Kind kind, bool* animated);

}  // namespace quoll::server::media::detail
