// Layout decisions that the card printer and its height estimate share, so
// the estimate counts exactly the lines the card prints.
#pragma once

#include <cstdint>
#include <vector>

#include "api/records.h"

namespace quoll::app {

// The expiry line shows on the viewer's own posts until the media leave.
bool showsExpiry(const api::Post& p, int64_t now);
// A quote shows its author, text and media; otherwise a single line.
bool quoteShowsPost(const api::Post& q);
// Several media starting with a live image print as one gallery line.
bool galleryLine(const std::vector<api::Media>& media);

}  // namespace quoll::app
