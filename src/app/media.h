// The media of a post: the block inside its card (pictures, or caption lines
// when pictures are off), the one-line label of an item, and /view.
#pragma once

#include <string>

#include "app/block.h"

namespace quoll::api {
struct Post;
struct Media;
}  // namespace quoll::api

namespace quoll::app {

class App;

// The media block of a post; large for /view.
Block mediaBlock(App& a, const api::Post& p, bool large);
// One uncoloured line describing a media item.
std::string mediaLabel(const App& a, const api::Media& m);

}  // namespace quoll::app
